"""Helpers for the scenario tests of whole runs: a scratch directory with an
input big enough to take a few seconds, the phase a running run is in (told
by which files exist), and the promises on the files a run leaves.

Phases, in order, and the files that show them:
  import    t.txt exists, nr.ntx not yet (the input is converted and read)
  extract   nr.ntx and records.dbf exist (lines are split into words)
  count     records.dbf is gone, stopw.txt not yet there (words counted)
  stopword  stopw.txt exists, freq.ntx not yet (stop words removed)
  export    freq.ntx exists, http.txt not yet (the result files written)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_inject import dbf_problem, masked, snapshot  # noqa: E402

PHASES = ["import", "extract", "count", "stopword", "export"]
STOPWORDS = b"the\r\nof\r\non\r\nand\r\na\r\n"


def phase_of(names):
    n = {x.lower() for x in names}
    if "freq.ntx" in n:
        return None if "http.txt" in n else "export"
    if "stopw.txt" in n:
        return "stopword"
    if "nr.ntx" in n:
        return "extract" if "records.dbf" in n else "count"
    if "t.txt" in n:
        return "import"
    return None


def make_input(path, tweets, source_dir, seed=5):
    gen = os.path.join(source_dir, "bench", "gen_tweets.py")
    with open(path, "wb") as f:
        subprocess.run(["/usr/bin/python3", gen, str(tweets), str(seed)], stdout=f, check=True)


class Scratch:
    """A fresh directory holding input.txt and stopword.txt."""

    def __init__(self, input_path, parent=None):
        self.path = tempfile.mkdtemp(prefix="zbrun.", dir=parent)
        shutil.copy(input_path, os.path.join(self.path, "input.txt"))
        with open(os.path.join(self.path, "stopword.txt"), "wb") as f:
            f.write(STOPWORDS)
        self.protected = {"input.txt": open(input_path, "rb").read(),
                          "stopword.txt": STOPWORDS}

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def start(self, binary, answers=b"\ninput\n"):
        p = subprocess.Popen([binary], cwd=self.path, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(answers)
        p.stdin.close()
        p.stdin = None  # the answers are all the input there is
        return p

    def wait_for_phase(self, proc, phase, timeout=120):
        """Polls until the run is in the phase; False when it never was."""
        return wait_dir_for_phase(self.path, phase, timeout, proc)

    def start_in_phase(self, binary, phase, answers=b"\ninput\n"):
        """Starts a run and returns it once it is in the phase, or None
        when it was never seen there (it then has been waited for)."""
        p = self.start(binary, answers)
        if self.wait_for_phase(p, phase):
            return p
        communicate(p)
        return None

    def files(self):
        return snapshot(self.path)

    def problems(self, allow_missing_marker=False):
        """Broken promises on the files: protected inputs changed, tables
        whose header disagrees with their size."""
        out = []
        files = self.files()
        for name, data in self.protected.items():
            if files.get(name) != data:
                out.append("%s changed" % name)
        for name, data in files.items():
            if name.endswith(".dbf"):
                why = dbf_problem(data)
                if why:
                    out.append("%s inconsistent: %s" % (name, why[1]))
        return out


def run_in_phase(input_path, parent, binary, phase, attempts=3):
    """A fresh Scratch with a run that is in the phase: (scratch, process).
    A phase can be short; on a loaded machine a poll may miss it, so a run
    that passed it is thrown away and another started.  (None, None) when
    every attempt missed it."""
    for _ in range(attempts):
        s = Scratch(input_path, parent)
        p = s.start_in_phase(binary, phase)
        if p is not None:
            return s, p
        s.remove()
    return None, None


def outputs(files):
    """The files a run leaves, without the fixture (dates already masked)."""
    return {n: d for n, d in files.items() if n not in ("input.txt", "stopword.txt")}


def differences(a, b):
    names = sorted(set(a) | set(b))
    return [n for n in names if a.get(n) != b.get(n)]


def communicate(proc, timeout=180):
    try:
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return None, out, err


def expect(cond, what, failures):
    if not cond:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return cond


__all__ = ["PHASES", "phase_of", "make_input", "Scratch", "outputs", "differences",
           "communicate", "expect", "masked"]


def wait_dir_for_phase(path, phase, timeout=120, proc=None):
    """Polls a directory until a run there is in the phase (True), or has
    passed it, or the time is up, or the process proc has ended (False)."""
    want = PHASES.index(phase)
    end = time.time() + timeout
    while time.time() < end and (proc is None or proc.poll() is None):
        try:
            now = phase_of(os.listdir(path))
        except FileNotFoundError:
            now = None
        if now is not None:
            at = PHASES.index(now)
            if at == want:
                return True
            if at > want:
                return False
        time.sleep(0.002)
    return False


if __name__ == "__main__":
    # runs.py input FILE TWEETS SOURCE_DIR   writes a generated input
    # runs.py wait DIR PHASE                 exit 0 once a run in DIR is in PHASE
    # runs.py check DIR                      exit 0 when every table in DIR is consistent
    if sys.argv[1] == "input":
        make_input(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == "wait":
        sys.exit(0 if wait_dir_for_phase(sys.argv[2], sys.argv[3]) else 1)
    elif sys.argv[1] == "check":
        bad = 0
        for name, data in snapshot(sys.argv[2]).items():
            why = name.endswith(".dbf") and dbf_problem(data)
            if why:
                print("%s inconsistent: %s" % (name, why[1]))
                bad = 1
        sys.exit(bad)
