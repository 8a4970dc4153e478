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

SIGTERM while the copy into the category table word.dbf is being written
(its filter looks at the keyboard), once it has written more than one
write-behind block: the new table, which no work area holds, is closed
with a header that counts its records, and the run ends there: the copy is
cut short.

Then two moments that no poll of a phase sees:

  * a signal raised inside each close of a short run (zembar_fault
    --signal), the last ones of the run among them: it ends the run with
    the cancel report all the same, tables consistent, inputs unchanged;
  * a signal while the import waits in a read from a named pipe whose
    writer sends nothing: the run ends at once with the cancel report.

Usage: signal_runs.py ZEMBAR SOURCE_DIR [--tweets N] [--phases a,b]
"""

import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import runs  # noqa: E402
from fault_inject import dbf_problem, run_program  # noqa: E402

CANCEL_REPORT = re.compile(rb"^\r\nCancelled at: (?:[A-Z_0-9]+ \(\d+\)\r\n)+$")
SIGNALS = [("SIGHUP", signal.SIGHUP), ("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT)]


def record_count(data):
    return struct.unpack_from("<I", data, 4)[0] if len(data) >= 8 else 0


def signal_inside_a_copy(big, work, binary, clean, failures):
    """SIGTERM in the middle of the export's copy into word.dbf."""
    block = 1 << 20
    for _ in range(3):
        s = runs.Scratch(big, work)
        p = s.start_in_phase(binary, "export")
        if p is None:
            s.remove()
            continue
        temp = os.path.join(s.path, "word.dbf")
        end = time.time() + 60
        size = 0
        while time.time() < end and p.poll() is None:
            try:
                size = os.path.getsize(temp)
            except FileNotFoundError:
                size = 0
            if size > block + 4096:
                break
            time.sleep(0.001)
        if p.poll() is not None or size <= block + 4096:
            runs.communicate(p)
            s.remove()
            continue
        p.send_signal(signal.SIGTERM)
        rc, _, err = runs.communicate(p)
        runs.expect(rc == 0 and CANCEL_REPORT.match(err) is not None,
                    "SIGTERM in the copy to word.dbf: exit %s, standard error %r" % (rc, err[:300]),
                    failures)
        for problem in s.problems():
            runs.expect(False, "SIGTERM in the copy to word.dbf: %s" % problem, failures)
        # Seen at once, not a poll interval later: the copy was cut short.
        got = record_count(s.files().get("word.dbf", b""))
        full = record_count(clean["word.dbf"])
        runs.expect(got < full, "SIGTERM in the copy to word.dbf: the copy went on to its end "
                    "(%d records of %d)" % (got, full), failures)
        s.remove()
        print("copy     SIGTERM with word.dbf at %d bytes" % size)
        return
    runs.expect(False, "SIGTERM in the copy to word.dbf: never seen past one block",
                failures)


def signals_in_closes(binary, source, failures):
    """A signal raised at every close of a short run is never lost."""
    fault_bin = os.path.join(os.path.dirname(binary), "tests", "fault", "zembar_fault")
    fixture = os.path.join(source, "tests", "fault", "fixture")
    clean = run_program(fault_bin, fixture, [], 60)
    if not runs.expect(clean.rc == 0 and clean.counts.get("close", 0) > 0,
                       "closes: clean run rc=%s counts=%s" % (clean.rc, clean.counts), failures):
        return
    closes = clean.counts["close"]
    protected = {n: clean.files[n] for n in ("input.txt", "stopword.txt")}
    for nth in range(1, closes + 1):
        name = ["TERM", "HUP", "INT"][nth % 3]
        what = "SIG%s in close %d of %d" % (name, nth, closes)
        r = run_program(fault_bin, fixture, ["--op", "close", "--nth", str(nth), "--signal", name],
                        60)
        runs.expect(r.rc == 0 and CANCEL_REPORT.match(r.err) is not None,
                    "%s: exit %s, standard error %r" % (what, r.rc, r.err[:300]), failures)
        for n, data in protected.items():
            runs.expect(r.files.get(n) == data, "%s: %s changed" % (what, n), failures)
        for n, data in r.files.items():
            why = n.endswith(".dbf") and dbf_problem(data)
            runs.expect(not why, "%s: %s inconsistent: %s" % (what, n, why and why[1]), failures)
    print("closes   a signal in each of %d closes" % closes)


def signal_in_blocked_read(binary, work, failures):
    """The input is a named pipe that a writer holds open without sending
    the rest: the read waits, and SIGTERM must still end the run."""
    d = tempfile.mkdtemp(prefix="zbfifo.", dir=work)
    fifo = os.path.join(d, "input.txt")
    os.mkfifo(fifo)
    # Read and write: the pipe always has a writer, and opening never waits.
    w = os.open(fifo, os.O_RDWR)
    try:
        os.write(w, b"one two\r\n")
        p = subprocess.Popen([binary], cwd=d, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdin.write(b"\ninput\n")
        p.stdin.close()
        p.stdin = None
        seen = runs.wait_dir_for_phase(d, "import", 60, p)
        time.sleep(0.3)  # into the read that waits
        p.send_signal(signal.SIGTERM)
        rc, _, err = runs.communicate(p, timeout=60)
        runs.expect(seen, "blocked read: the run never reached the import", failures)
        runs.expect(rc == 0 and CANCEL_REPORT.match(err) is not None and b"TEXTCONVERT" in err,
                    "blocked read: exit %s, standard error %r" % (rc, err[:300]), failures)
    finally:
        os.close(w)
        shutil.rmtree(d, ignore_errors=True)
    print("pipe     SIGTERM while a read waits")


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
        signal_inside_a_copy(big, work, binary, clean, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    signals_in_closes(binary, a.source, failures)
    work = tempfile.mkdtemp(prefix="zbsig.")
    try:
        signal_in_blocked_read(binary, work, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for phase in phases:
        print("%-8s %s" % (phase, ", ".join(tested.get(phase, [])) or "-"))
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
