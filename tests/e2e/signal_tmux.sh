#!/bin/bash
# Alt+C in a real terminal (tmux, 80 x 25) during each phase of a run over
# an input big enough to take a few seconds: exit status 0, the
# "Cancelled at: " report on standard error, every table closed with a
# header that agrees with its size, the terminal sane again (stty).
# The phase is told by the files that exist (tests/fault/runs.py).
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
runs="$src/tests/fault/runs.py"
. "$(dirname "$0")/lib/tmux_harness.sh"
WAIT_FILE_TRIES=600

/usr/bin/python3 "$runs" input "$work/big.txt" 30000 "$src" || { echo "FAIL: no input"; exit 1; }
printf 'the\r\nof\r\non\r\nand\r\na\r\n' > "$work/stopword.txt"
# A run to its end, for telling a cancelled run from one that went on: the
# result files are written together at the end, so a cancelled export
# leaves http.txt short of this one.
mkdir -p "$work/whole"
cp "$work/big.txt" "$work/whole/input.txt"
cp "$work/stopword.txt" "$work/whole/"
(cd "$work/whole" && printf '\ninput\n' | "$bin" > /dev/null 2>&1) ||
  { echo "FAIL: no complete run"; exit 1; }

start() {
  rundir=$1
  mkdir -p "$rundir"
  cp "$work/big.txt" "$rundir/input.txt"
  cp "$work/stopword.txt" "$rundir/"
  tmux_session 25 "$(recorded "$rundir" "'$bin'")"
}

tested=""
# Starts a run in directory $1 and presses Alt+C once it is in phase $2.
# 0: pressed; 1: the run did not start; 2: the phase was missed (a short
# phase on a loaded machine), so the caller tries again.
cancel_in_phase() {
  rm -rf "$1"
  start "$1" || return 1
  wait_for_text "Press any key to continue..." || return 1
  tm send-keys -t z Enter
  wait_for_text "Type filename without extension :" || return 1
  tm send-keys -t z -l input
  tm send-keys -t z Enter
  /usr/bin/python3 "$runs" wait "$1" "$2" || return 2
  tm send-keys -t z M-c
}

for phase in import extract count stopword export; do
  run="$work/$phase"
  result=2
  for _ in 1 2 3; do
    cancel_in_phase "$run" "$phase"
    result=$?
    [ "$result" = 2 ] || break
  done
  [ "$result" = 1 ] && continue
  if [ "$result" = 2 ]; then
    fail "$phase: the run was never seen in this phase"
    continue
  fi
  wait_for_file "$run/status.txt" || continue
  ok=1
  [ "$(cat "$run/status.txt")" = "0" ] || { fail "$phase: exit status $(cat "$run/status.txt")"; ok=0; }
  head -c 16 "$run/err.txt" | cmp -s - <(printf '\r\nCancelled at: ') ||
    { fail "$phase: report: $(od -c "$run/err.txt" | head -3)"; ok=0; }
  /usr/bin/python3 "$runs" check "$run" > "$work/bad.txt" || { fail "$phase: $(cat "$work/bad.txt")"; ok=0; }
  cmp -s "$run/http.txt" "$work/whole/http.txt" && { fail "$phase: the run went on to its end"; ok=0; }
  expect_sane_terminal "$run" "$phase"
  [ "$ok" = 1 ] && tested="$tested $phase"
  rm -rf "$run"
done

echo "Alt+C tested in:$tested"
[ "$failures" -eq 0 ] && echo "signal_tmux: all passed"
exit $((failures > 0))
