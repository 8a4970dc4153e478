#!/bin/bash
# The dialogue with standard input and output not a terminal: the log text,
# the typed-ahead answers, the default name, the end of the input at the
# wait and at the prompt (a cancel, status 0), closed standard streams, the
# break signal, a run-time error whose box finds the input ended (Quit,
# status 1), and a missing or unreadable input (or stop-word list) refused
# before any file is touched.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs zembar in a fresh directory $1 with standard input from $2.
run_in() {
  mkdir -p "$1"
  (cd "$1" && timeout 60 "$bin" < "$2" > out.txt 2> err.txt; echo $? > status.txt)
}
status() { cat "$1/status.txt"; }

EXPECTED_LOG="$work/expected.txt"
cat > "$EXPECTED_LOG" <<'EOF'


This programme < zembar.exe > supplies the user with a frequency list for 
Text Analysis in the files LOTISK.TXT and LOTISK.DBF. The program is 
derived from lotisk.exe at https://zembar.example.org .

Input is an ASCII text-file with tweets. 
The user is prompted for the filename. Default is TEXT.TXT. 
The file-extension .TXT is obligatory. 

The words are all upper-cased and the plural "s" is systematically removed.
All non-ASCII characters are removed, except "#", "@", "&", and "_". For
example, one can define a sender of tweet as "AU_" at the beginning of the line.

If a file STOPWORD.TXT is provided as ASCII text, these words will not be included.
The lines have to be ended with CR/LF; for example, by saving the file using 
WordPad as "Text file - MSDOS format". 

Press any key to continue...k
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


Type filename without extension :  mydata


The program generates LOTISK.TXT.
EOF

# ---- the whole dialogue as a log, with an edited name ----------------------------
d="$work/named"
mkdir -p "$d"
printf 'hello world\r\n' > "$d/mydata.txt"
printf 'kmydatx\ba\x1b\r\n' > "$work/keys1"
run_in "$d" "$work/keys1"
[ "$(status "$d")" = "0" ] || fail "named: exit status $(status "$d")"
[ -s "$d/err.txt" ] && fail "named: standard error: $(cat -A "$d/err.txt")"
# Backspace erases: the log holds the typed x, the backspace and the a.
if ! cmp -s "$EXPECTED_LOG" <(sed 's/mydatx\x08a$/mydata/' "$d/out.txt"); then
  fail "named: log differs"
  diff "$EXPECTED_LOG" <(sed 's/mydatx\x08a$/mydata/' "$d/out.txt") | cat -A
fi
grep -q "hello world" "$d/t.txt" 2>/dev/null || fail "named: mydata.txt was not the input"

# ---- Enter alone gives TEXT.txt --------------------------------------------------
d="$work/default"
mkdir -p "$d"
printf 'alpha beta\r\n' > "$d/TEXT.txt"
printf '\n\n' > "$work/keys2"
run_in "$d" "$work/keys2"
[ "$(status "$d")" = "0" ] || fail "default: exit status $(status "$d")"
grep -q "alpha beta" "$d/t.txt" 2>/dev/null || fail "default: TEXT.txt was not the input"
grep -q '^Press any key to continue...$' "$d/out.txt" || fail "default: Enter was echoed at the wait"

# ---- the input ends at the wait, and at the prompt ---------------------------------
for case in wait:"" prompt:"k" prompt_typing:"kab"; do
  name=${case%%:*}
  d="$work/ended_$name"
  printf '%s' "${case#*:}" > "$work/keys_$name"
  run_in "$d" "$work/keys_$name"
  [ "$(status "$d")" = "0" ] || fail "ended at $name: exit status $(status "$d")"
  head -c 16 "$d/err.txt" | cmp -s - <(printf '\r\nCancelled at: ') ||
    fail "ended at $name: report $(cat -A "$d/err.txt")"
  inner=$([ "$name" = wait ] && echo __WAIT || echo __ACCEPT)
  tail -c +17 "$d/err.txt" | head -c ${#inner} | grep -qx "$inner" || fail "ended at $name: entry"
  [ -e "$d/lotisk.dbf" ] && fail "ended at $name: the run went on"
done

# ---- closed standard streams ----------------------------------------------------------
# A closed standard input is an ended one: the wait ends the run at once.
d="$work/closed_in"
mkdir -p "$d"
(cd "$d" && timeout 20 "$bin" <&- > out.txt 2> err.txt; echo $? > status.txt)
[ "$(status "$d")" = "0" ] || fail "closed input: exit status $(status "$d")"
grep -q "Cancelled at: __WAIT" "$d/err.txt" || fail "closed input: report $(cat -A "$d/err.txt")"
# A closed standard output: the run's files never land on descriptor 1.
d="$work/closed_out"
mkdir -p "$d"
printf 'hello world\r\n' > "$d/mydata.txt"
(cd "$d" && printf 'kmydata\n' | timeout 60 "$bin" >&- 2> err.txt; echo $? > status.txt)
[ "$(status "$d")" = "0" ] || fail "closed output: exit status $(status "$d")"
[ -s "$d/err.txt" ] && fail "closed output: standard error: $(cat -A "$d/err.txt")"
grep -q 'HELLO' "$d/lotisk.txt" 2>/dev/null || fail "closed output: no results"
/usr/bin/python3 "$src/tests/fault/runs.py" check "$d" ||
  fail "closed output: a table was damaged"

# ---- SIGTERM while the wait waits -------------------------------------------------
d="$work/signal"
mkdir -p "$d"
mkfifo "$work/fifo"
(cd "$d" && exec "$bin" < "$work/fifo" > out.txt 2> err.txt) &
pid=$!
exec 3> "$work/fifo"
# The child stays unreaped until wait, so its pid cannot be reused.
ended() { [ ! -e "/proc/$pid/stat" ] || [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = Z ]; }
for _ in $(seq 300); do grep -q "Press any key" "$d/out.txt" 2>/dev/null && break; sleep 0.1; done
kill -TERM "$pid"
for _ in $(seq 300); do ended && break; sleep 0.1; done
ended || { fail "signal: the program did not end"; kill -KILL "$pid"; }
wait "$pid"
st=$?
exec 3>&-
[ "$st" = "0" ] || fail "signal: exit status $st"
grep -q "Cancelled at: __WAIT" "$d/err.txt" || fail "signal: report $(cat -A "$d/err.txt")"

# ---- SIGTERM during the unattended run: cancelled, tables closed ------------------------
d="$work/signal_run"
mkdir -p "$d"
awk 'BEGIN { for (i = 0; i < 200000; i++) printf "tweet %d #tag%d @who%d word%d\r\n", i, i % 97, i % 13, i % 5001 }' > "$d/big.txt"
mkfifo "$work/fifo2"
(cd "$d" && exec "$bin" < "$work/fifo2" > out.txt 2> err.txt) &
pid=$!
exec 3> "$work/fifo2"
printf 'kbig\r\n' >&3
# The flag is seen by the first keyboard poll of a phase's loop.
for _ in $(seq 300); do grep -q "The program generates" "$d/out.txt" 2>/dev/null && break; sleep 0.05; done
kill -TERM "$pid"
for _ in $(seq 600); do ended && break; sleep 0.1; done
ended || { fail "signal during the run: the program did not end"; kill -KILL "$pid"; }
wait "$pid"
st=$?
exec 3>&-
[ "$st" = "0" ] || fail "signal during the run: exit status $st"
head -c 16 "$d/err.txt" | cmp -s - <(printf '\r\nCancelled at: ') ||
  fail "signal during the run: report $(cat -A "$d/err.txt")"
tail -c +17 "$d/err.txt" | head -1 | grep -q "^ZEMBAR " &&
  fail "signal during the run: not seen inside a phase: $(cat -A "$d/err.txt")"
# Whatever tables the run had open were closed whole.
(cd "$d" && /usr/bin/python3 -c '
import glob, sys, dbfread
for name in glob.glob("*.dbf"):
    table = dbfread.DBF(name)
    if sum(1 for _ in table) != len(table):
        sys.exit("short table " + name)
') || fail "signal during the run: a table was left damaged"

# ---- a run-time error answered with the input ended ----------------------------------
d="$work/failure"
mkdir -p "$d/tempstru.dbf"   # a directory where a table must be created
printf 'alpha beta\r\n' > "$d/TEXT.txt"
run_in "$d" "$work/keys2"
[ "$(status "$d")" = "1" ] || fail "failure: exit status $(status "$d")"
grep -q "^Quit, Retry, Default? Quit$" "$d/out.txt" || fail "failure: the box was not asked"
grep -q "^Error DBFNTX/[0-9]*  Create error: tempstru.dbf" "$d/err.txt" ||
  fail "failure: report $(cat "$d/err.txt")"
grep -q "Called from ZEMBAR" "$d/err.txt" || fail "failure: calling levels"

# ---- a missing input: refused before any file is touched --------------------------------
d="$work/missing"
mkdir -p "$d"
printf 'old results\r\n' > "$d/lotisk.txt"
run_in "$d" "$work/keys2"
[ "$(status "$d")" = "1" ] || fail "missing: exit status $(status "$d")"
grep -q "^Quit, Retry? Quit$" "$d/out.txt" || fail "missing: the box was not asked"
head -2 "$d/err.txt" | cmp -s - <(printf '\nError BASE/1001  Open error: TEXT.txt (DOS Error 2)\n') ||
  fail "missing: report $(cat -A "$d/err.txt")"
[ "$(ls "$d" | tr '\n' ' ')" = "err.txt lotisk.txt out.txt status.txt " ] ||
  fail "missing: files were touched: $(ls "$d")"
[ "$(cat "$d/lotisk.txt")" = $'old results\r' ] || fail "missing: lotisk.txt changed"

# An input held by another program (an exclusive lock) is refused as well.
if command -v flock > /dev/null; then
  d="$work/held"
  mkdir -p "$d"
  printf 'alpha beta\r\n' > "$d/TEXT.txt"
  (cd "$d" && printf '\n\n' | flock -x TEXT.txt timeout 60 "$bin" > out.txt 2> err.txt; echo $? > status.txt)
  [ "$(status "$d")" = "1" ] || fail "held: exit status $(status "$d")"
  head -2 "$d/err.txt" | cmp -s - <(printf '\nError BASE/1001  Open error: TEXT.txt (DOS Error 32)\n') ||
    fail "held: report $(cat -A "$d/err.txt")"
  [ "$(ls "$d" | tr '\n' ' ')" = "TEXT.txt err.txt out.txt status.txt " ] ||
    fail "held: files were touched: $(ls "$d")"
fi

# ---- an input or stop-word list without read permission: refused the same way -------
# Needs a second user: as root the runs go as nobody; skipped otherwise.
if [ "$(id -u)" = 0 ] && command -v setpriv > /dev/null && id nobody > /dev/null 2>&1; then
  for case in input stopwords; do
    d="$work/noperm_$case"
    mkdir -p "$d"
    chmod 777 "$work" "$d"
    printf 'alpha beta\r\n' > "$d/TEXT.txt"
    printf 'the\r\n' > "$d/stopword.txt"
    printf 'old results\r\n' > "$d/lotisk.txt"
    chmod 666 "$d/lotisk.txt"
    locked=$([ "$case" = input ] && echo TEXT.txt || echo stopword.txt)
    chmod 000 "$d/$locked"
    (cd "$d" && printf '\n\n' | timeout 60 setpriv --reuid=nobody --regid=nogroup --clear-groups \
      "$bin" > "$work/noperm_out.txt" 2> "$work/noperm_err.txt"; echo $? > "$work/noperm_status.txt")
    [ "$(cat "$work/noperm_status.txt")" = "1" ] ||
      fail "no permission ($case): exit status $(cat "$work/noperm_status.txt")"
    head -2 "$work/noperm_err.txt" |
      cmp -s - <(printf '\nError BASE/1001  Open error: %s (DOS Error 5)\n' "$locked") ||
      fail "no permission ($case): report $(cat -A "$work/noperm_err.txt")"
    [ "$(ls "$d" | tr '\n' ' ')" = "TEXT.txt lotisk.txt stopword.txt " ] ||
      fail "no permission ($case): files were touched: $(ls "$d")"
    [ "$(cat "$d/lotisk.txt")" = $'old results\r' ] || fail "no permission ($case): lotisk.txt changed"
  done
else
  echo "SKIP: no permission cases need root and setpriv (they run as nobody)"
fi

[ "$failures" -eq 0 ] && echo "dialogue_pipe: all passed"
exit $((failures > 0))
