#!/usr/bin/python3
"""Two runs in one directory at once.

A first run works over an input big enough to take a few seconds; in each
of its phases a second run is started in the same directory, with another
input (so that anything it wrote would show).  Checked: the first run ends
with exit status 0 and nothing on standard error, its files equal those of
a clean run alone (table dates masked), the tables are consistent, the
inputs unchanged; and the second run ends by itself, with the error
handler's report and exit status 1.

Usage: concurrent_runs.py ZEMBAR SOURCE_DIR [--tweets N]
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402

SECOND_INPUT = (b"a second run #other @someone &amp; http://t.co/zz\r\n"
                b"words of the second run only\r\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("source")
    ap.add_argument("--tweets", type=int, default=25000)
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    work = tempfile.mkdtemp(prefix="zbconc.")
    failures = []
    try:
        big = os.path.join(work, "big.txt")
        runs.make_input(big, a.tweets, a.source)
        ref = runs.Scratch(big, work)
        rc, _, err = runs.communicate(ref.start(binary))
        if not runs.expect(rc == 0 and not err, "clean run: rc=%s %r" % (rc, err[:200]), failures):
            return 1
        clean = runs.outputs(ref.files())
        ref.remove()

        for phase in runs.PHASES:
            s, first = runs.run_in_phase(big, work, binary, phase)
            if s is None:
                runs.expect(False, "%s: the first run was never seen in this phase" % phase,
                            failures)
                continue
            with open(os.path.join(s.path, "second.txt"), "wb") as f:
                f.write(SECOND_INPUT)
            s.protected["second.txt"] = SECOND_INPUT
            second = s.start(binary, b"\nsecond\n")
            rc2, out2, err2 = runs.communicate(second)
            rc1, _, err1 = runs.communicate(first)
            report = err2.split(b"\n")[1].decode(errors="replace") if err2.count(b"\n") else ""
            print("%-8s second run: exit %s, %s" % (phase, rc2, report or "no report"),
                  flush=True)
            runs.expect(rc1 == 0 and not err1,
                        "%s: first run exit %s, stderr %r" % (phase, rc1, err1[:300]), failures)
            runs.expect(rc2 == 1 and err2.startswith(b"\nError "),
                        "%s: second run exit %s, stderr %r" % (phase, rc2, err2[:300]), failures)
            for p in s.problems():
                runs.expect(False, "%s: %s" % (phase, p), failures)
            got = runs.outputs(s.files())
            got.pop("second.txt", None)
            diff = runs.differences(clean, got)
            runs.expect(not diff, "%s: files differ from a clean run: %s" % (phase, diff),
                        failures)
            s.remove()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
