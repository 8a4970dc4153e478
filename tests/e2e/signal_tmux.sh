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
work=$(mktemp -d)
sock="zbsig$$"
export TMUX_TMPDIR="$work"
unset TMUX
printf 'set -g status off\nset -g history-limit 0\n' > "$work/tmux.conf"
tm() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

/usr/bin/python3 "$runs" input "$work/big.txt" 30000 "$src" || { echo "FAIL: no input"; exit 1; }
printf 'the\r\nof\r\non\r\nand\r\na\r\n' > "$work/stopword.txt"

start() {
  rundir=$1
  mkdir -p "$rundir"
  cp "$work/big.txt" "$rundir/input.txt"
  cp "$work/stopword.txt" "$rundir/"
  for _ in 1 2 3; do
    tm kill-server >/dev/null 2>&1
    tm new-session -d -x 80 -y 25 -s z \
      "cd '$rundir' && '$bin' 2>err.txt; echo \$? > status.txt; stty -a > stty.txt; exec sleep 600" \
      2>>"$work/tmux.log" && tm has-session -t z 2>/dev/null && return 0
    sleep 1
  done
  fail "tmux did not start: $(cat "$work/tmux.log")"
  return 1
}
capture() { tm capture-pane -p -t z 2>&1; }
wait_for_text() {
  for _ in $(seq 300); do
    capture | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "timed out waiting for '$1'"; capture; return 1
}
wait_for_file() {
  for _ in $(seq 600); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  fail "timed out waiting for $1"; capture; return 1
}
expect_sane_terminal() {
  local s
  s=$(cat "$1/stty.txt" 2>/dev/null)
  for flag in echo icanon isig icrnl; do
    echo "$s" | grep -qE "(^| )$flag( |$)" || fail "$2: terminal left with -$flag"
  done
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
  [ -e "$run/http.txt" ] && { fail "$phase: the run went on to its end"; ok=0; }
  expect_sane_terminal "$run" "$phase"
  [ "$ok" = 1 ] && tested="$tested $phase"
  rm -rf "$run"
done

echo "Alt+C tested in:$tested"
[ "$failures" -eq 0 ] && echo "signal_tmux: all passed"
exit $((failures > 0))
