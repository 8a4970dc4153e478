#!/usr/bin/python3
"""Signals during a run with piped answers.

For each phase of a run over an input big enough to take a few seconds:

  * SIGHUP, SIGTERM and SIGINT, delivered in that phase, end the run as the
    break key does: exit status 0, standard error holding the report that
    starts "\\r\\nCancelled at: " with one "NAME (line)\\r\\n" entry per level,
    every table left closed with a header that agrees with its size, the
    inputs unchanged, no escape sequence on standard output;
  * SIGKILL in that phase, then a second, complete run in the same
    directory: the second run's files equal those of a clean run.

Usage: signal_runs.py ZEMBAR SOURCE_DIR [--tweets N] [--phases a,b]
"""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402

CANCEL_REPORT = re.compile(rb"^\r\nCancelled at: (?:[A-Z_0-9]+ \(\d+\)\r\n)+$")
SIGNALS = [("SIGHUP", signal.SIGHUP), ("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("source")
    ap.add_argument("--tweets", type=int, default=30000)
    ap.add_argument("--phases", default=",".join(runs.PHASES))
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    phases = [p for p in a.phases.split(",") if p]
    work = tempfile.mkdtemp(prefix="zbsig.")
    failures = []
    tested = {}
    try:
        big = os.path.join(work, "big.txt")
        runs.make_input(big, a.tweets, a.source)
        ref = runs.Scratch(big, work)
        rc, _, err = runs.communicate(ref.start(binary))
        if not runs.expect(rc == 0 and not err, "clean run: rc=%s %r" % (rc, err[:200]), failures):
            return 1
        clean = runs.outputs(ref.files())
        ref.remove()

        for phase in phases:
            for name, sig in SIGNALS:
                what = "%s in %s" % (name, phase)
                s, p = runs.run_in_phase(big, work, binary, phase)
                if s is None:
                    runs.expect(False, "%s: the run was never seen in this phase" % what, failures)
                    continue
                p.send_signal(sig)
                rc, out, err = runs.communicate(p)
                ok = runs.expect(rc == 0, "%s: exit status %s" % (what, rc), failures)
                ok &= runs.expect(CANCEL_REPORT.match(err) is not None,
                                  "%s: standard error %r" % (what, err[:300]), failures)
                ok &= runs.expect(b"\x1b" not in out, "%s: escape sequence on stdout" % what,
                                  failures)
                for problem in s.problems():
                    ok &= runs.expect(False, "%s: %s" % (what, problem), failures)
                if ok:
                    tested.setdefault(phase, []).append(name)
                s.remove()

            what = "SIGKILL in %s" % phase
            s, p = runs.run_in_phase(big, work, binary, phase)
            if s is None:
                runs.expect(False, "%s: the run was never seen in this phase" % what, failures)
                continue
            p.kill()
            runs.communicate(p)
            rc, _, err = runs.communicate(s.start(binary))
            ok = runs.expect(rc == 0 and not err,
                             "%s, next run: exit %s, %r" % (what, rc, err[:300]), failures)
            diff = runs.differences(clean, runs.outputs(s.files()))
            ok &= runs.expect(not diff, "%s, next run: files differ from a clean run: %s"
                              % (what, diff), failures)
            if ok:
                tested.setdefault(phase, []).append("SIGKILL+rerun")
            s.remove()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for phase in phases:
        print("%-8s %s" % (phase, ", ".join(tested.get(phase, [])) or "-"))
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
