#!/bin/bash
# The disk estimate, in a small tmpfs: 20,000 empty lines need about 27 MB
# of work tables (1371 bytes a line), far more than the 2 MB there.  The
# command line's full run (--classic) refuses before it writes a file (status 1, the
# estimate, the free space and the way on); --force goes on; the lean run
# needs no work tables; the dialogue says so in one line and goes on.
# With room, nothing is said.  Needs root (mount); skipped otherwise.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
. "$(readlink -f "$2")/tests/e2e/lib/tmpfs_disk.sh"
if ! tmpfs_disk 2m zbestimate; then
  echo "SKIPPED: cannot mount a tmpfs here ($(cat "$work/mount.txt"))"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

python3 -c 'import sys; sys.stdout.write("\r\n" * 20000)' > "$mnt/input.txt"
cd "$mnt" || exit 1
timeout 60 "$bin" --classic input.txt > "$work/out" 2> "$work/err"
status=$?
[ "$status" = 1 ] || fail "full run: status $status"
want="zembar: not started: the work tables of the run need about 28 MB of disk space (20,000 lines, 0 words); 2 MB are free; --lean writes no work tables, --force runs all the same"
[ "$(cat "$work/err")" = "$want" ] || fail "full run: said $(cat "$work/err")"
[ "$(ls)" = "input.txt" ] || fail "full run: files written: $(ls | tr '\n' ' ')"

timeout 60 "$bin" --classic -q --force input.txt > /dev/null 2> "$work/err"
grep -q "^zembar: warning: the work tables of the run need about 28 MB .*going on (--force)$" "$work/err" ||
  fail "--force: said $(head -c 300 "$work/err")"
grep -q "Error " "$work/err" || fail "--force: the run did not start ($(head -c 300 "$work/err"))"
rm -f -- *.dbf *.ntx *.txt.part t.txt
python3 -c 'import sys; sys.stdout.write("\r\n" * 20000)' > "$mnt/input.txt"

timeout 60 "$bin" --classic -q --lean input.txt 2> "$work/err" || fail "lean: status $? ($(cat "$work/err"))"
[ -s "$work/err" ] && fail "lean: said $(cat "$work/err")"
rm -f lotisk.* hashtag.* atsign.* a_sand.* word.* http.*

# The dialogue: the warning line, then the run as always.
printf '\ninput\n' | timeout 60 "$bin" > "$work/out" 2> /dev/null
grep -qF "Warning: the run needs about 28 MB of disk space; 2 MB are free." "$work/out" ||
  fail "dialogue: no warning in $(tr -d '\033' < "$work/out" | tail -c 400)"
cd "$work" && umount "$mnt"

# With room nothing is said.
mkdir "$work/room" && cd "$work/room" || exit 1
python3 -c 'import sys; sys.stdout.write("\r\n" * 20000)' > input.txt
timeout 60 "$bin" --classic -q input.txt 2> "$work/err" || fail "with room: status $?"
[ -s "$work/err" ] && fail "with room: said $(cat "$work/err")"
printf '\ninput\n' | timeout 60 "$bin" > "$work/out" 2> /dev/null
grep -q "Warning" "$work/out" && fail "with room: the dialogue warns"

echo "$failures failed"
[ "$failures" -eq 0 ]
