#!/bin/bash
# The error handler's box in a real terminal (tmux, 80 x 25) for an open
# error and a create error injected into the file layer (zembar_fault):
#   Retry - the fault is gone by then, so the run completes and its files
#           equal those of a clean run;
#   Default - the failed operation gives up and the run goes on, to its end
#           (exit status 0) or to the next error, whose box is answered
#           Quit (exit status 1 with the report); no table inconsistent,
#           the input unchanged, the terminal sane again.
# $1: the zembar binary (zembar_fault is built beside it), $2: the source
# directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
fbin=$(dirname "$bin")/tests/fault/zembar_fault
[ -x "$fbin" ] || { echo "FAIL: $fbin is not built"; exit 1; }
. "$(dirname "$0")/lib/tmux_harness.sh"

# The files of a directory with the tables' dates masked, one digest per
# line, the fixture and the harness's own files left out.
digest() {
  /usr/bin/python3 - "$1" "$src/tests/fault" <<'EOF'
import hashlib, sys
sys.path.insert(0, sys.argv[2])
from fault_inject import snapshot
for name, data in snapshot(sys.argv[1]).items():
    if name.endswith((".txt", ".dbf", ".ntx")) and name not in ("err.txt", "status.txt", "stty.txt",
                                                               "pid.txt"):
        print(name, hashlib.sha1(data).hexdigest())
EOF
}
tables_consistent() {
  /usr/bin/python3 - "$1" "$src/tests/fault" <<'EOF'
import os, sys
sys.path.insert(0, sys.argv[2])
from fault_inject import dbf_problem
bad = 0
for name in os.listdir(sys.argv[1]):
    if name.lower().endswith(".dbf"):
        why = dbf_problem(open(os.path.join(sys.argv[1], name), "rb").read())
        if why:
            print("%s: %s" % (name, why[1]))
            bad = 1
sys.exit(bad)
EOF
}

# The reference: a clean run with piped answers.
clean="$work/clean"
mkdir "$clean"
cp "$src/tests/fault/fixture/"* "$clean/"
(cd "$clean" && printf '\ninput\n' | "$fbin" > /dev/null 2>&1) || fail "clean run failed"

# Starts zembar_fault with the fault arguments in a fresh session running in
# directory $1; afterwards the shell records the exit status and the
# terminal settings.
start() {
  rundir=$1
  shift
  mkdir -p "$rundir"
  cp "$src/tests/fault/fixture/"* "$rundir/"
  tmux_session 25 "$(recorded "$rundir" "'$fbin' $*")"
}
# Answers the dialogue and waits for the box with the message.
to_box() {
  wait_for_text "Press any key to continue..." || return 1
  keys Enter
  wait_for_text "Type filename without extension :" || return 1
  keys -l input
  keys Enter
  wait_for_text "$1" || return 1
  local pic
  pic=$(capture)
  echo "$pic" | grep -qE '\| +Quit +Retry +Default +\|' || { fail "$2: box choices: $pic"; return 1; }
  echo "$pic" | grep -qF "(DOS Error 5)" || { fail "$2: box second line: $pic"; return 1; }
}

# name, fault arguments, message of the box
cases=(
  "open|--op open --nth 5 --errno EACCES|Open error: records.dbf"
  "create|--op create --nth 2 --errno EACCES|Create error: records.dbf"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name args message <<< "$c"

  run="$work/$name-retry"
  start "$run" $args
  if to_box "$message" "$name retry"; then
    keys -l r
    if wait_for_file "$run/status.txt"; then
      [ "$(cat "$run/status.txt")" = "0" ] || fail "$name retry: exit $(cat "$run/status.txt"): $(cat "$run/err.txt")"
      [ -s "$run/err.txt" ] && fail "$name retry: standard error: $(cat "$run/err.txt")"
      diff <(digest "$clean") <(digest "$run") > "$work/diff.txt" ||
        fail "$name retry: files differ from a clean run: $(cat "$work/diff.txt")"
      expect_sane_terminal "$run" "$name retry"
    fi
  fi

  run="$work/$name-default"
  start "$run" $args
  if to_box "$message" "$name default"; then
    keys -l d
    # The failed operation gave up; the run goes on without it, to its end
    # or to the next error, whose box is answered Quit.
    outcome=""
    for _ in $(seq 300); do
      if [ -s "$run/status.txt" ]; then outcome=end; break; fi
      if capture | grep -qE '\| +Quit( |\|)'; then outcome=box; break; fi
      sleep 0.1
    done
    if [ "$outcome" = box ]; then
      next=$(capture | grep -oE 'Error [A-Z]+/[0-9]+ [^|]*' | head -1)
      keys -l q
      if wait_for_file "$run/status.txt"; then
        [ "$(cat "$run/status.txt")" = "1" ] || fail "$name default: exit $(cat "$run/status.txt")"
        grep -q "^Error " "$run/err.txt" && grep -q "^Called from " "$run/err.txt" ||
          fail "$name default: report: $(cat "$run/err.txt")"
        echo "$name default: the next error is answered Quit: $next"
      fi
    elif [ "$outcome" = end ]; then
      [ "$(cat "$run/status.txt")" = "0" ] || fail "$name default: exit $(cat "$run/status.txt")"
      if diff <(digest "$clean") <(digest "$run") > /dev/null; then
        echo "$name default: the run went on to its end, files as in a clean run"
      else
        echo "$name default: the run went on to its end, files differ from a clean run"
      fi
    else
      fail "$name default: neither an end nor another box"; capture
    fi
    if [ -n "$outcome" ]; then
      tables_consistent "$run" > "$work/bad.txt" || fail "$name default: $(cat "$work/bad.txt")"
      cmp -s "$run/input.txt" "$src/tests/fault/fixture/input.txt" || fail "$name default: input changed"
      expect_sane_terminal "$run" "$name default"
    fi
  fi
done

[ "$failures" -eq 0 ] && echo "fault_tmux: all passed"
exit $((failures > 0))
