#!/usr/bin/python3
"""Fault injection over the complete program.

Runs zembar_fault once cleanly over a fixture (an input text and
stopword.txt, with the answers piped in), reads how often the run calls each
kind of file-layer operation, then runs it again once per injection point:
the nth call of one kind fails with an errno value, or (reads and writes)
transfers only half of what was asked.  For every run it checks:

  * the process ends by itself (no timeout) and not by a signal;
  * exit status 1 with the error handler's report on standard error
    ("\\nError ..." and the "Called from" lines), or exit status 0 with
    nothing on standard error;
  * an exit 0 run either equals the clean run or differs only where a
    failure is silent: a file function failed (the converted work files
    t.txt / stopw.txt differ, and with them what follows from them, or a
    work file that the run erases was left behind), or an open met a
    sharing violation (EWOULDBLOCK), which the handler answers Default
    without a message;
  * the input text and stopword.txt are unchanged;
  * every .dbf left is consistent (see dbf_problem);
  * standard output holds no escape sequence (pipe mode writes plain text);
  * no sanitizer report.

Usage: fault_inject.py ZEMBAR_FAULT FIXTURE_DIR [--full | --sticky] [--jobs N]
                       [--answer quit|retry|default] [--ops open,create,...]
                       [--timeout S] [--keep DIR]

By default every point of every kind is run once, the errno rotating over
ENOSPC, EACCES, EIO and EWOULDBLOCK from point to point, and every read and
write point once more with a short count.  --full runs every point with
every errno; --sticky fails every write from each point on (a disk that
fills and stays full).

--answer gives every error box that key: Quit (the default; the piped input
has ended), Retry (when the box was for the injected fault, the retried
step succeeds and the run must end exactly as a clean run does) or Default
(the failed step gives up and the run goes on; the files may then differ,
the other promises hold).
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

OPS = ["open", "create", "read", "write", "truncate", "sync", "close", "unlink", "lock"]
ERRNOS = ["ENOSPC", "EACCES", "EIO", "EWOULDBLOCK"]
ANSWERS = b"\ninput\n"
PROTECTED = ["input.txt", "stopword.txt"]
# Work files the run erases at some step; a failed erase (a file function)
# may leave one behind without changing anything else.
ERASED_WORK_FILES = {"records.dbf", "tempstru.dbf", "temp1.dbf", "temp2.dbf", "word.ndx",
                     "lotisk.ndx"}
# Converted by the file functions; their failures are silent by design.
CONVERTED = {"t.txt", "stopw.txt"}
SANITIZER_MARKS = [b"AddressSanitizer", b"LeakSanitizer", b"runtime error:",
                   b"UndefinedBehaviorSanitizer"]


def dbf_problem(data):
    """None when the bytes are a consistent table file, else (kind, reason).

    The rule: a 32-byte header with version byte 0x03, a header length
    (bytes 8-9) of at least 34 and a record length (bytes 10-11) of at
    least 1; the file holds the header, then exactly `count` records (bytes
    4-7), then at most one end-of-file byte 0x1A.  A file of 0 bytes is a
    table whose creation failed before anything was written: consistent,
    but only a run that reported an error may leave one (see check).

    kind is "noheader" (the header was never written), "count" (whole
    records, but not as many as the header says) or "partial" (a part of a
    record, or anything else).
    """
    if len(data) == 0:
        return None
    if len(data) < 32:
        return ("partial", "only %d bytes" % len(data))
    count, hlen, rlen = struct.unpack_from("<IHH", data, 4)
    if data[0] != 0x03 or hlen < 34 or rlen < 1:
        return ("noheader", "no header (version %d, header length %d, record length %d)"
                % (data[0], hlen, rlen))
    if len(data) < hlen:
        return ("partial", "%d bytes, shorter than its header (%d)" % (len(data), hlen))
    body = len(data) - hlen
    whole = body // rlen
    rest = body - whole * rlen
    if rest == 1 and data[-1] == 0x1A:
        rest = 0
    if rest != 0:
        return ("partial", "%d bytes after %d whole records" % (rest, whole))
    if whole != count:
        return ("count", "header says %d records, size gives %d" % (count, whole))
    return None


def reported_file(err):
    """The file named by the first report line ("...: name (DOS Error n)")."""
    line = err.split(b"\n")[1] if err.startswith(b"\n") else b""
    if b": " not in line:
        return None
    name = line.split(b": ", 1)[1].split(b" (DOS Error")[0]
    return name.decode(errors="replace").lower()


def header_step_failed(run, name, kind):
    """True when the fault hit one of the steps that write a table's header.

    Writing a header is three steps: the end marker, the cut of the file
    and the 32 header bytes.  When the header bytes themselves cannot be
    written (or a shrinking file cannot be cut), the file keeps its old
    header while its records already changed; nothing can bring the two in
    line.  Only that table, named by the report of a run that ended with
    the error, may then disagree, and only by whole records.
    """
    op = run.args[1] if run.args else None
    return (run.rc == 1 and op in ("write", "truncate") and "--short" not in run.args
            and kind in ("count", "noheader") and reported_file(run.err) == name)


def masked(name, data):
    """The file's bytes with the last-update date of a table blanked."""
    if name.endswith(".dbf") and len(data) >= 4:
        return data[:1] + b"\0\0\0" + data[4:]
    return data


def snapshot(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.isfile(path) and not name.startswith("_"):
            with open(path, "rb") as f:
                files[name.lower()] = masked(name.lower(), f.read())
    return files


class Run:
    def __init__(self, args, rc, out, err, files, counts, timed_out):
        self.args, self.rc, self.out, self.err = args, rc, out, err
        self.files, self.counts, self.timed_out = files, counts, timed_out


def run_program(binary, fixture, args, timeout, keep=None, answers=ANSWERS):
    work = tempfile.mkdtemp(prefix="zbfault.")
    try:
        for name in os.listdir(fixture):
            shutil.copy(os.path.join(fixture, name), work)
        counts_path = os.path.join(work, "_counts.txt")
        cmd = [binary] + args + ["--counts", counts_path]
        timed_out = False
        try:
            p = subprocess.run(cmd, input=answers, capture_output=True, cwd=work,
                               timeout=timeout)
            rc, out, err = p.returncode, p.stdout, p.stderr
        except subprocess.TimeoutExpired as e:
            timed_out = True
            rc, out, err = None, e.stdout or b"", e.stderr or b""
        counts = {}
        if os.path.exists(counts_path):
            with open(counts_path) as f:
                for line in f:
                    k, v = line.split()
                    counts[k] = int(v)
        files = snapshot(work)
        if keep:
            dest = os.path.join(keep, "_".join(a.strip("-") for a in args) or "clean")
            shutil.copytree(work, dest, dirs_exist_ok=True)
        return Run(args, rc, out, err, files, counts, timed_out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check(run, clean, fixture_files, answer="quit"):
    """The list of broken promises of one faulted run."""
    problems = []
    boxed = re.search(rb"Quit(, Retry)?(, Default)?\? ", run.out) is not None
    # After a Default the failed step gave up: files may differ, a table
    # whose creation failed may be left empty.
    defaulted = answer == "default" and boxed
    # A box for a missing file (DOS 2) follows a failure that was silent (a
    # file function, a sharing violation answered Default): retrying cannot
    # bring the file back.
    consequence = b"(DOS Error 2)" in run.out or "EWOULDBLOCK" in run.args
    if answer == "retry" and b"? Retry" in run.out and not consequence:
        # The fault hit once; the retried step succeeds and the run must
        # end as a clean run does.
        if run.rc != 0 or run.err:
            problems.append("retried, but exit %s: %r" % (run.rc, run.err[:200]))
        elif run.files != clean.files:
            diff = sorted(n for n in set(run.files) | set(clean.files)
                          if run.files.get(n) != clean.files.get(n))
            problems.append("retried, but files differ from a clean run: %s" % ", ".join(diff))
    if run.timed_out:
        return ["no end within the time limit (hang)"]
    if run.rc < 0:
        problems.append("killed by signal %d" % -run.rc)
    for mark in SANITIZER_MARKS:
        if mark in run.err:
            problems.append("sanitizer report: " + run.err.decode(errors="replace")[-2000:])
            break
    if b"\x1b" in run.out:
        problems.append("escape sequence on standard output")
    for name in PROTECTED:
        if run.files.get(name) != fixture_files[name]:
            problems.append("%s changed" % name)
    for name, data in run.files.items():
        if name.endswith(".dbf"):
            why = dbf_problem(data)
            if why and not header_step_failed(run, name, why[0]):
                problems.append("%s inconsistent: %s" % (name, why[1]))
            elif len(data) == 0 and run.rc != 1 and not defaulted:
                problems.append("%s left empty by a run that reported success" % name)
    if run.rc == 1:
        if not run.err.startswith(b"\nError ") or b"\nCalled from " not in run.err:
            problems.append("exit 1 without the handler's report: %r" % run.err[:200])
    elif run.rc == 0:
        if run.err:
            problems.append("exit 0 with output on standard error: %r" % run.err[:200])
        diff = {n for n in set(run.files) | set(clean.files)
                if run.files.get(n) != clean.files.get(n)}
        # A sharing violation on an open is answered Default without a
        # message; the operation then gives up (an import reads nothing).
        sharing = run.args[1:2] in (["open"], ["lock"]) and "EWOULDBLOCK" in run.args
        if (diff and not sharing and not defaulted and not (diff & CONVERTED)
                and not diff <= ERASED_WORK_FILES):
            problems.append("exit 0 but outputs differ from the clean run without a failed "
                            "conversion or erase: %s" % ", ".join(sorted(diff)))
    elif run.rc is not None and run.rc >= 0:
        problems.append("exit status %d" % run.rc)
    return problems


def outcome(run, clean):
    if run.timed_out or run.rc is None:
        return "hang"
    if run.rc == 1:
        for name, data in run.files.items():
            why = name.endswith(".dbf") and dbf_problem(data)
            if why and header_step_failed(run, name, why[0]):
                return "header"
        return "error"
    if run.rc == 0:
        same = run.files == clean.files
        return "same" if same else "silent"
    return "other"


def cases(counts, full, ops, sticky=False):
    out = []
    for op in ops:
        n = counts.get(op, 0)
        for nth in range(1, n + 1):
            if sticky:
                # The disk fills at this call and stays full.
                if op == "write":
                    out.append((op, nth, ["--op", op, "--nth", str(nth), "--errno", "ENOSPC",
                                          "--sticky"]))
                continue
            errnos = ERRNOS if full else [ERRNOS[(nth - 1) % len(ERRNOS)]]
            for e in errnos:
                out.append((op, nth, ["--op", op, "--nth", str(nth), "--errno", e]))
            if op in ("read", "write"):
                out.append((op, nth, ["--op", op, "--nth", str(nth), "--short"]))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("fixture")
    ap.add_argument("--full", action="store_true")
    ap.add_argument("--sticky", action="store_true",
                    help="a full disk from each write on: every write from the nth fails")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--ops", default=",".join(OPS))
    ap.add_argument("--timeout", type=float, default=180)
    ap.add_argument("--answer", choices=["quit", "retry", "default"], default="quit",
                    help="the key every error box gets (the input then ends: Quit)")
    ap.add_argument("--keep", default=None, help="copy every run's directory here")
    a = ap.parse_args()
    binary = os.path.abspath(a.binary)
    fixture = os.path.abspath(a.fixture)
    ops = [o for o in a.ops.split(",") if o]
    fixture_files = snapshot(fixture)

    clean = run_program(binary, fixture, [], a.timeout, a.keep)
    if clean.timed_out or clean.rc != 0 or clean.err:
        print("FAIL: the clean run did not complete: rc=%s err=%r" % (clean.rc, clean.err[:300]))
        return 1
    bad = [n for n, d in clean.files.items() if n.endswith(".dbf") and dbf_problem(d)]
    if bad:
        print("FAIL: the clean run left inconsistent tables: %s" % bad)
        return 1
    print("clean run: " + ", ".join("%s %d" % (op, clean.counts.get(op, 0)) for op in OPS))

    todo = cases(clean.counts, a.full, ops, a.sticky)
    failures = []
    tally = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        answers = ANSWERS + {"quit": b"", "retry": b"r", "default": b"d"}[a.answer] * 64
        futures = {pool.submit(run_program, binary, fixture, args, a.timeout, a.keep,
                               answers): (op, args)
                   for op, _, args in todo}
        for fut in concurrent.futures.as_completed(futures):
            op, args = futures[fut]
            run = fut.result()
            kind = op + (" short" if "--short" in args else "") + (
                " sticky" if "--sticky" in args else "")
            t = tally.setdefault(kind, {"runs": 0, "error": 0, "header": 0, "same": 0,
                                        "silent": 0, "hang": 0, "other": 0, "failed": 0})
            t["runs"] += 1
            t[outcome(run, clean)] += 1
            problems = check(run, clean, fixture_files, a.answer)
            if problems:
                t["failed"] += 1
                failures.append((args, problems))

    print("%-12s %6s %6s %6s %6s %6s %6s %6s" % ("kind", "runs", "exit1", "header", "same",
                                                 "silent", "hang", "FAILED"))
    total = {"runs": 0, "failed": 0}
    for kind in sorted(tally):
        t = tally[kind]
        total["runs"] += t["runs"]
        total["failed"] += t["failed"]
        print("%-12s %6d %6d %6d %6d %6d %6d %6d" % (kind, t["runs"], t["error"] + t["header"],
                                                     t["header"], t["same"], t["silent"],
                                                     t["hang"], t["failed"]))
    print("%d runs, %d survived, %d failed" % (total["runs"], total["runs"] - total["failed"],
                                              total["failed"]))
    for args, problems in sorted(failures, key=lambda f: (f[0][1], int(f[0][3]))):
        print("FAIL: zembar_fault %s" % " ".join(args))
        for p in problems:
            print("      " + p)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
