# Shared harness of the real-terminal tests: a private tmux server with an
# 80-column pane, failure counting, waiting for text and files, and the
# check that the terminal was left sane.  Source it after setting nothing;
# it sets work (a scratch directory removed at exit) and tm (tmux on the
# private socket).  tmux runs in a UTF-8 locale, so keys typed as UTF-8
# reach the program as such.  A script may define diagnose() to print more when a
# wait times out, and set WAIT_FILE_TRIES (tenths of a second, default 300).
work=$(mktemp -d)
sock="zbtm$$"
export TMUX_TMPDIR="$work"
unset TMUX
export LANG=C.UTF-8
printf 'set -g status off\nset -g history-limit 0\n' > "$work/tmux.conf"
tm() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
diagnose() { :; }

# Runs the shell command $2 in a fresh session of $1 rows and $3 columns
# (80 when not given; tries three times: a loaded machine sometimes loses
# the first server start).
tmux_session() {
  local rows=$1 cmd=$2 cols=${3:-80}
  for _ in 1 2 3; do
    tm kill-server >/dev/null 2>&1
    tm new-session -d -x "$cols" -y "$rows" -s z "$cmd" 2>>"$work/tmux.log" &&
      tm has-session -t z 2>/dev/null && return 0
    sleep 1
  done
  fail "tmux did not start: $(cat "$work/tmux.log")"
  return 1
}
# The command line that runs $2 (a quoted program and its arguments) in
# directory $1 and records its exit status and the terminal settings.
recorded() {
  echo "cd '$1' && $2 2>err.txt; echo \$? > status.txt; stty -a > stty.txt; exec sleep 600"
}

capture() { tm capture-pane -p -t z 2>&1; }
keys() { tm send-keys -t z "$@"; sleep 0.3; }
wait_for_text() {
  for _ in $(seq 300); do
    capture | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "timed out waiting for '$1'"; capture; diagnose; return 1
}
wait_for_file() {
  for _ in $(seq "${WAIT_FILE_TRIES:-300}"); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  fail "timed out waiting for $1"; capture; diagnose; return 1
}
expect_sane_terminal() {
  local s
  s=$(cat "$1/stty.txt" 2>/dev/null)
  for flag in echo icanon isig icrnl; do
    echo "$s" | grep -qE "(^| )$flag( |$)" || fail "$2: terminal left with -$flag"
  done
}
