#!/bin/bash
# The progress line in a real terminal (tmux, 80 x 25): a command-line run
# with standard error on the terminal shows it while it works, erases it,
# and leaves nothing on the screen but the summary; Ctrl+C ends the run
# with status 130 and the cancel report, the line erased and the terminal
# sane; with standard error not a terminal no line is drawn at all.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
runs="$src/tests/fault/runs.py"
. "$(dirname "$0")/lib/tmux_harness.sh"
WAIT_FILE_TRIES=1200

/usr/bin/python3 "$runs" input "$work/big.txt" 40000 "$src" || { echo "FAIL: no input"; exit 1; }

# Starts `zembar ARGS big.txt` in directory $1 with both streams on the pane.
start() {
  mkdir -p "$1"
  tmux_session 25 "cd '$1' && clear && '$bin' $2 '$work/big.txt'; echo \$? > status.txt; stty -a > stty.txt; exec sleep 600"
}
# Polls the pane until status.txt appears; sets seen=1 when a progress
# line was on the screen at some poll.
watch_run() {
  seen=0
  for _ in $(seq 1200); do
    capture | grep -qE '^zembar: [a-z ]+ +[0-9]+%' && seen=1
    [ -s "$1/status.txt" ] && return 0
    sleep 0.05
  done
  fail "the run did not end"
  return 1
}

# A complete run.
run="$work/full"
start "$run" "--classic --no-stopwords" || exit 1
watch_run "$run"
[ "$seen" = 1 ] || fail "no progress line was seen"
[ "$(cat "$run/status.txt" 2>/dev/null)" = 0 ] || fail "status $(cat "$run/status.txt")"
screen=$(capture | sed '/^$/d')
echo "$screen" | grep -q '^40,000 lines read, ' || fail "no summary: $screen"
echo "$screen" | grep -q "^results in $run (" || fail "summary without the folder: $screen"
[ "$(echo "$screen" | wc -l)" = 4 ] || fail "the screen holds more than the summary: $screen"
echo "$screen" | grep -qE '%|zembar:' && fail "the progress line stayed: $screen"
expect_sane_terminal "$run" "complete run"

# Ctrl+C while the line is shown.
run="$work/interrupted"
start "$run" "--classic -o out" || exit 1
for _ in $(seq 600); do
  capture | grep -qE '^zembar: [a-z ]+ +[0-9]+%' && break
  sleep 0.05
done
tm send-keys -t z C-c
wait_for_file "$run/status.txt" && {
  [ "$(cat "$run/status.txt")" = 130 ] || fail "Ctrl+C: status $(cat "$run/status.txt")"
  screen=$(capture)
  echo "$screen" | grep -q '^Cancelled at: ' || fail "Ctrl+C: no report: $screen"
  echo "$screen" | grep -qE '[0-9]+%' && fail "Ctrl+C: the progress line stayed: $screen"
  /usr/bin/python3 "$runs" check "$run/out" > "$work/bad.txt" || fail "Ctrl+C: $(cat "$work/bad.txt")"
  expect_sane_terminal "$run" "Ctrl+C"
}

# Standard error into a file: no line, only the summary.
run="$work/logged"
mkdir -p "$run"
(cd "$run" && script -qec "'$bin' --classic -o out '$work/big.txt' 2> err.txt" /dev/null > /dev/null)
grep -q $'\r' "$run/err.txt" && fail "a progress line went into a file"
grep -q '^40,000 lines read, ' "$run/err.txt" || fail "logged run: $(cat "$run/err.txt")"

[ "$failures" -eq 0 ] && echo "progress_tmux: all passed"
exit $((failures > 0))
