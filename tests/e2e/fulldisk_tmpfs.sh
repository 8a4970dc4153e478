#!/bin/bash
# A real full disk: runs in a 2 MB tmpfs with inputs whose files cannot
# fit, sized so that the disk fills in different phases.  Each run must end
# by itself with the error handler's report and exit status 1 (or complete
# with 0 where everything fit), leave the input and stopword.txt unchanged
# and every table consistent (tests/fault/runs.py check).  Then the disk is
# made larger and the run repeated in the same directory: its files must
# equal those of a run on an ordinary disk.
# Needs root (mount); skipped with a message otherwise.  Always unmounts.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
runs="$src/tests/fault/runs.py"
. "$src/tests/e2e/lib/tmpfs_disk.sh"
if ! tmpfs_disk 2m zbfull; then
  echo "SKIP: cannot mount a tmpfs here ($(cat "$work/mount.txt")); full-disk test not run"
  exit 0
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
printf 'the\r\nof\r\non\r\nand\r\na\r\n' > "$work/stopword.txt"

# The files of a directory with the tables' dates masked, one digest per line.
digest() {
  /usr/bin/python3 - "$1" "$src/tests/fault" <<'EOF'
import hashlib, sys
sys.path.insert(0, sys.argv[2])
from fault_inject import snapshot
for name, data in snapshot(sys.argv[1]).items():
    if not name.startswith("run_"):
        print(name, hashlib.sha1(data).hexdigest())
EOF
}

for tweets in 3000 400 140 120 110 100 90; do
  /usr/bin/python3 "$runs" input "$work/in$tweets.txt" "$tweets" "$src"
  # The reference, on an ordinary disk.
  ref="$work/ref$tweets"
  mkdir "$ref"
  cp "$work/in$tweets.txt" "$ref/input.txt"
  cp "$work/stopword.txt" "$ref/"
  (cd "$ref" && printf '\ninput\n' | timeout 120 "$bin" > /dev/null 2>&1) || fail "$tweets: reference run failed"

  rm -rf "${mnt:?}"/*
  mount -o remount,size=2m "$mnt" || fail "remount"
  cp "$work/in$tweets.txt" "$mnt/input.txt"
  cp "$work/stopword.txt" "$mnt/"
  (cd "$mnt" && printf '\ninput\n' | timeout 120 "$bin" > "$work/run_out.txt" 2> "$work/run_err.txt")
  status=$?
  case $status in
    0) echo "$tweets tweets: everything fit" ;;
    1) echo "$tweets tweets: $(sed -n 2p "$work/run_err.txt")"
       head -c 7 "$work/run_err.txt" | cmp -s - <(printf '\nError ') || fail "$tweets: report: $(head -c 300 "$work/run_err.txt")"
       grep -q "^Called from " "$work/run_err.txt" || fail "$tweets: no calling levels in the report" ;;
    124) fail "$tweets: no end within the time limit" ;;
    *) fail "$tweets: exit status $status: $(head -c 300 "$work/run_err.txt")" ;;
  esac
  grep -q $'\x1b' "$work/run_out.txt" && fail "$tweets: escape sequence on standard output"
  cmp -s "$mnt/input.txt" "$work/in$tweets.txt" || fail "$tweets: input.txt changed"
  cmp -s "$mnt/stopword.txt" "$work/stopword.txt" || fail "$tweets: stopword.txt changed"
  /usr/bin/python3 "$runs" check "$mnt" > "$work/bad.txt" || fail "$tweets: $(cat "$work/bad.txt")"

  # With room again, a run in the same directory gives the reference files.
  mount -o remount,size=256m "$mnt" || fail "remount"
  (cd "$mnt" && printf '\ninput\n' | timeout 120 "$bin" > /dev/null 2>&1) || fail "$tweets: run with room failed"
  diff <(digest "$ref") <(digest "$mnt") > "$work/diff.txt" ||
    fail "$tweets: files after a run with room differ from the reference: $(cat "$work/diff.txt")"
  rm -rf "$ref"
done

# The command line on the same full disk: the report names the system's
# text for the DOS code, the run's work files are gone, and the next line
# says what the run needed and points to --lean.
rm -rf "${mnt:?}"/*
mount -o remount,size=2m "$mnt" || fail "remount"
/usr/bin/python3 "$runs" input "$work/in.txt" 3000 "$src"
timeout 120 "$bin" --classic -q --force -o "$mnt/out" "$work/in.txt" 2> "$work/cli_err.txt"
status=$?
[ "$status" -eq 1 ] || fail "command line: exit status $status: $(cat "$work/cli_err.txt")"
grep -q '(DOS Error 112: No space left on device)$' "$work/cli_err.txt" ||
  fail "command line: no system text: $(cat "$work/cli_err.txt")"
grep -q "^zembar: the disk filled when the run's work files took .* MB; they are removed\. While it works, a full run of this input needs about [0-9,]* MB of disk space .*--lean" "$work/cli_err.txt" ||
  fail "command line: no full-disk advice: $(cat "$work/cli_err.txt")"
for f in t.txt records.dbf words.dbf temp.dbf nr.ntx; do
  [ -e "$mnt/out/$f" ] && fail "command line: work file $f left behind"
done

[ "$failures" -eq 0 ] && echo "fulldisk_tmpfs: all passed"
exit $((failures > 0))
