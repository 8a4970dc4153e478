#!/bin/bash
# Limits of the process instead of a full disk: a file size limit
# (ulimit -f) and an address-space limit (ulimit -v) that the run meets in
# the middle.  Each run must end by itself with the error handler's report
# (a write error with DOS code 112, or "Memory low" with the calling
# levels) and exit status 1, never by a signal, leave the input unchanged
# and every table consistent (tests/fault/runs.py check).
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
runs="$src/tests/fault/runs.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

/usr/bin/python3 "$runs" input "$work/input.txt" 30000 "$src" || { echo "FAIL: no input"; exit 1; }

# $1: case name, $2: the ulimit option, $3: its value, $4: a line the report holds.
limited_run() {
  local d="$work/$1"
  mkdir "$d"
  cp "$work/input.txt" "$d/"
  (cd "$d" && ulimit "$2" "$3" && printf '\ninput\n' | exec timeout 120 "$bin" > out.txt 2> err.txt)
  local status=$?
  [ "$status" = 1 ] || fail "$1: exit status $status: $(head -c 300 "$d/err.txt")"
  head -c 7 "$d/err.txt" | cmp -s - <(printf '\nError ') || fail "$1: report: $(head -c 300 "$d/err.txt")"
  grep -q "$4" "$d/err.txt" || fail "$1: the report does not say '$4': $(head -c 300 "$d/err.txt")"
  grep -q "^Called from " "$d/err.txt" || fail "$1: no calling levels in the report"
  cmp -s "$d/input.txt" "$work/input.txt" || fail "$1: input.txt changed"
  /usr/bin/python3 "$runs" check "$d" > "$work/bad.txt" || fail "$1: $(cat "$work/bad.txt")"
  echo "$1: $(sed -n 2p "$d/err.txt")"
}

# 2 MB per file: the line table outgrows it during the import.
limited_run file_size -f 2048 "Write error: .*(DOS Error 112)"
# 20 MB of address space: enough to start, not for the counting's sort;
# plus what the shared libraries of the Unicode rules map (ICU's data).
icu_kb=$(ldd "$bin" | awk '/libicu/ {print $3}' | xargs -r stat -L -c %s |
         awk '{s += $1} END {print int(s / 1024)}')
limited_run memory -v $((20000 + ${icu_kb:-0})) "Error BASE/1100  Memory low: "

[ "$failures" -eq 0 ] && echo "resource_limits: all passed"
exit $((failures > 0))
