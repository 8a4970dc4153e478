#!/bin/bash
# The dialogue in a real terminal: tmux with an 80 x 25 pane.  Checks the
# two screens as the terminal shows them, a key at the wait, a name typed
# and edited at the prompt, the closing message, the cancel key at the
# prompt, a UTF-8 character as one key, a stop and continue from outside,
# the error box on a 24 x 6 terminal, TERM=dumb, and that the terminal is
# sane again after each run.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
. "$(dirname "$0")/lib/tmux_harness.sh"

# Starts zembar in a fresh session running in directory $1 ($2 rows, $3
# columns, $4 settings for env such as TERM=dumb); afterwards the shell
# records the exit status and the terminal settings.
start() {
  rundir=$1
  tmux_session "${2:-25}" "$(recorded "$1" "env ${4:-} sh -c 'echo \$\$ > pid.txt; exec \"\$0\"' '$bin'")" "${3:-80}"
}
diagnose() {
  echo "--- run directory:"; ls -la "$rundir"
  echo "--- standard error:"; cat -A "$rundir/err.txt" 2>/dev/null
  echo "--- status:"; cat "$rundir/status.txt" 2>/dev/null
}
capture() { tm capture-pane -p -t z 2>&1 | sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
cursor() { tm display-message -p -t z '#{cursor_x},#{cursor_y}'; }
# The expected screen (trailing blanks and blank rows at the end dropped).
expect_screen() {
  local want got
  want=$(sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
  got=$(capture)
  if [ "$want" != "$got" ]; then
    fail "$1: screen differs"
    diff <(echo "$want") <(echo "$got")
  fi
}

FIRST_SCREEN='

This programme < zembar.exe > supplies the user with a frequency list for
Text Analysis in the files LOTISK.TXT and LOTISK.DBF. The program is
derived from lotisk.exe at https://zembar.example.org .

Input is an ASCII text-file with tweets.
The user is prompted for the filename. Default is TEXT.TXT.
The file-extension .TXT is obligatory.

The words are all upper-cased and the plural "s" is systematically removed.
All non-ASCII characters are removed, except "#", "@", "&", and "_". For
example, one can define a sender of tweet as "AU_" at the beginning of the line.


If a file STOPWORD.TXT is provided as ASCII text, these words will not be includ
ed.
The lines have to be ended with CR/LF; for example, by saving the file using
WordPad as "Text file - MSDOS format".

Press any key to continue...'

SECOND_SCREEN='
N.B.

The programme deletes files--which may have been created during earlier
runs of it!--with the names:
TEXT.TXT
WORDS.DBF
LOTISK.DBF
RECORDS.DBF
WORD.NDX or WORDS.NTX
TEMP?.DBF
and files with the name which you answer on the next prompting with file-
extension .DBF

Make sure that you have renamed or backed up files with these names.
Else, leave the programme with twice ESC

Type filename without extension
or press ENTER for TEXT.TXT (default)


Type filename without extension :'

# ---- a whole dialogue -----------------------------------------------------------
run="$work/run1"
mkdir "$run"
printf 'hello world\r\n' > "$run/mydata.txt"
start "$run"
if wait_for_text "Press any key to continue..."; then
  expect_screen "first screen" <<< "$FIRST_SCREEN"
  [ "$(cursor)" = "28,20" ] || fail "cursor after the wait prompt at $(cursor)"
  keys Escape                      # any key continues, Escape too
  if wait_for_text "Type filename without extension :"; then
    expect_screen "second screen" <<< "$SECOND_SCREEN"
    [ "$(cursor)" = "35,21" ] || fail "cursor at the prompt at $(cursor)"
    keys -l "mydatx"
    keys BSpace
    keys -l "a"
    keys Escape                    # ignored at the prompt
    keys C-c                       # an ordinary key, ignored at the prompt
    capture | grep -qxF "Type filename without extension :  mydata" || fail "echo of the name"
    keys Enter
    if wait_for_file "$run/status.txt"; then
      [ "$(cat "$run/status.txt")" = "0" ] || fail "exit status $(cat "$run/status.txt")"
      [ -s "$run/err.txt" ] && fail "standard error: $(cat "$run/err.txt")"
      expect_screen "closing message" <<< $'\n\n\nThe program generates LOTISK.TXT.'
      grep -q "hello world" "$run/t.txt" 2>/dev/null || fail "the typed name was not the input"
      expect_sane_terminal "$run" "normal end"
    fi
  fi
fi

# ---- Ctrl+C at the wait, Alt+C at the prompt ---------------------------------------
run="$work/run2"
mkdir "$run"
start "$run"
if wait_for_text "Press any key to continue..."; then
  keys C-c                         # Ctrl+C is a key: the wait ends, nothing else
  if wait_for_text "Type filename without extension :"; then
    keys -l "ab"
    keys M-c
    if wait_for_file "$run/status.txt"; then
      [ "$(cat "$run/status.txt")" = "0" ] || fail "cancel: exit status $(cat "$run/status.txt")"
      head -c 16 "$run/err.txt" | cmp -s - <(printf '\r\nCancelled at: ') ||
        fail "cancel report: $(od -c "$run/err.txt" | head -3)"
      # Every entry is NAME (LINE) and ends with CR LF.
      tail -c +17 "$run/err.txt" | tr -d '\n' | tr '\r' '\n' |
        grep -vqE '^[A-Z_]+ \([0-9]+\)$' && fail "cancel entries: $(cat -A "$run/err.txt")"
      grep -q "^__ACCEPT (0)" <(tail -c +17 "$run/err.txt") || fail "innermost entry"
      [ -e "$run/lotisk.dbf" ] && fail "the run went on after the cancel"
      expect_sane_terminal "$run" "cancel"
    fi
  fi
fi

# ---- a shorter terminal: the first screen scrolls -----------------------------------
run="$work/run4"
mkdir "$run"
start "$run" 12
if wait_for_text "Press any key to continue..."; then
  # The last 12 of the 21 rows written.
  tail -n 12 <<< "$FIRST_SCREEN" | expect_screen "scrolled first screen"
  [ "$(cursor)" = "28,11" ] || fail "cursor after scrolling at $(cursor)"
  keys -l k
  wait_for_text "Type filename without extension :" &&
    tail -n 12 <<< "$SECOND_SCREEN" | expect_screen "scrolled second screen"
  keys M-c
  wait_for_file "$run/status.txt" && expect_sane_terminal "$run" "small terminal"
fi

# ---- a crash at the prompt still gives the terminal back --------------------------------
run="$work/run5"
mkdir "$run"
start "$run"
if wait_for_text "Press any key to continue..."; then
  keys -l k
  if wait_for_text "Type filename without extension :" && wait_for_file "$run/pid.txt"; then
    kill -SEGV "$(cat "$run/pid.txt")"
    if wait_for_file "$run/status.txt"; then
      [ "$(cat "$run/status.txt")" = "139" ] || fail "crash: exit status $(cat "$run/status.txt")"
      expect_sane_terminal "$run" "crash"
    fi
  fi
fi

# ---- a run-time error: the box, Quit ------------------------------------------------
run="$work/run3"
mkdir -p "$run/tempstru.dbf"     # a directory where a table must be created
printf 'alpha\r\n' > "$run/TEXT.txt"
start "$run"
if wait_for_text "Press any key to continue..."; then
  keys Enter
  if wait_for_text "Type filename without extension :"; then
    keys Enter
    if wait_for_text "Create error: tempstru.dbf"; then
      pic=$(capture)
      echo "$pic" | grep -qE '^ *\+-+\+ *$' || fail "box frame: $pic"
      echo "$pic" | grep -qE '\| +Quit +Retry +Default +\|' || fail "box choices: $pic"
      echo "$pic" | grep -qF "(DOS Error" || fail "box second line: $pic"
      keys -l x                    # not a choice: the box stays
      capture | grep -qF "Create error: tempstru.dbf" || fail "the box went away on x"
      keys -l q
      if wait_for_file "$run/status.txt"; then
        [ "$(cat "$run/status.txt")" = "1" ] || fail "quit: exit status $(cat "$run/status.txt")"
        grep -q "Create error: tempstru.dbf" "$run/err.txt" || fail "quit report: $(cat "$run/err.txt")"
        capture | grep -qF "Quit" && fail "the box was left on the screen"
        expect_sane_terminal "$run" "quit"
      fi
    fi
  fi
fi

# ---- one key per character: é at the wait is one key -------------------------------------
run="$work/run6"
mkdir "$run"
printf 'hello world\r\n' > "$run/mydata.txt"
start "$run"
if wait_for_text "Press any key to continue..."; then
  keys -l "é"                      # two bytes in UTF-8, one key press
  if wait_for_text "Type filename without extension :"; then
    keys -l "mydata"
    keys Enter
    if wait_for_file "$run/status.txt"; then
      [ "$(cat "$run/status.txt")" = "0" ] || fail "é: exit status $(cat "$run/status.txt"): $(cat "$run/err.txt")"
      grep -q "hello world" "$run/t.txt" 2>/dev/null || fail "é: the name typed after it was not the input"
    fi
  fi
fi

# ---- a stop from outside and the continue ------------------------------------------------
run="$work/run7"
mkdir "$run"
start "$run"
if wait_for_text "Press any key to continue..." && wait_for_file "$run/pid.txt"; then
  pid=$(cat "$run/pid.txt")
  tty=$(tm display-message -p -t z '#{pane_tty}')
  kill -TSTP "$pid"
  sleep 0.5
  # Stopped, the terminal has its own mode back, as a shell expects it.
  stty -F "$tty" -a | grep -qE '(^| )icanon( |$)' || fail "stop: the terminal was left raw"
  # What a shell does meanwhile: its own settings, its own text on the screen.
  stty -F "$tty" sane
  printf '\033[H\033[2J[1]+  Stopped\r\n$ fg\r\n' > "$tty"
  kill -CONT "$pid"
  sleep 0.5
  stty -F "$tty" -a | grep -qE '(^| )-icanon( |$)' || fail "continue: the program's mode is not back"
  expect_screen "screen after the continue" <<< "$FIRST_SCREEN"
  keys -l k                        # keys work as before
  wait_for_text "Type filename without extension :" || fail "continue: keys do not work"
  keys M-c
  wait_for_file "$run/status.txt" && expect_sane_terminal "$run" "after a stop"
fi

# ---- a tiny terminal: the error box keeps its choices whole ---------------------------------
run="$work/run8"
mkdir -p "$run/tempstru.dbf"
printf 'alpha\r\n' > "$run/TEXT.txt"
start "$run" 6 24
if wait_for_text "Press any key to"; then
  keys Enter
  sleep 0.3
  keys Enter
  if wait_for_text "Quit Retry Default"; then
    capture | grep -qE '^ *\| *Quit Retry Default *\| *$' || fail "tiny box choices: $(capture)"
    keys -l q
    wait_for_file "$run/status.txt" && expect_sane_terminal "$run" "tiny box"
  fi
fi

# ---- TERM=dumb: plain lines, no escape sequences ---------------------------------------------
run="$work/run9"
mkdir "$run"
printf 'hello world\r\n' > "$run/mydata.txt"
start "$run" 25 80 TERM=dumb
tm pipe-pane -t z -o "cat > '$work/dumb_out.txt'"
if wait_for_text "Press any key to continue..."; then
  keys -l k
  if wait_for_text "Type filename without extension :"; then
    keys -l "mydata"
    keys Enter
    if wait_for_file "$run/status.txt"; then
      [ "$(cat "$run/status.txt")" = "0" ] || fail "dumb: exit status $(cat "$run/status.txt")"
      grep -q "hello world" "$run/t.txt" 2>/dev/null || fail "dumb: the typed name was not the input"
      # Only what the program wrote before its end: the recording shell
      # and sleep write nothing after it.
      grep -q $'\x1b' "$work/dumb_out.txt" && fail "dumb: escape sequences: $(cat -A "$work/dumb_out.txt" | head -5)"
      grep -q "The program generates LOTISK.TXT." "$work/dumb_out.txt" || fail "dumb: no closing line"
      expect_sane_terminal "$run" "dumb"
    fi
  fi
fi

[ "$failures" -eq 0 ] && echo "dialogue_tmux: all passed"
exit $((failures > 0))
