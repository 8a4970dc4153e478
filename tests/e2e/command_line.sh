#!/bin/bash
# The command-line run: the same files, byte for byte, as a dialogue run on
# the same input; standard input through "-"; a new output folder; the
# summary on standard error and nothing on standard output; the exit
# statuses of success, run-time error, usage error, SIGINT and SIGTERM
# (the cancel report, tables consistent).
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
runs="$src/tests/fault/runs.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Every file of directory $1 equals the one of that name in $2, and $2 has
# no other files but those named in $3.
same_files() {
  local a=$1 b=$2 extra=" $3 " f
  for f in "$a"/*; do
    cmp -s "$f" "$b/$(basename "$f")" || fail "$4: $(basename "$f") differs"
  done
  for f in "$b"/*; do
    [ -e "$a/$(basename "$f")" ] || case "$extra" in
      *" $(basename "$f") "*) ;;
      *) fail "$4: $(basename "$f") only in the dialogue run" ;;
    esac
  done
}

cp "$src/examples/tweets.txt" "$work/tweets.txt"
cp "$src/examples/stopword.txt" "$work/stopword.txt"

# The dialogue run, with the stop-word list beside the input.
mkdir "$work/dialogue"
cp "$work/tweets.txt" "$work/stopword.txt" "$work/dialogue/"
(cd "$work/dialogue" && printf '\ntweets\n' | timeout 120 "$bin" > /dev/null 2>&1) ||
  fail "dialogue run failed"

# The same in the folder of the input, default stop-word list: --classic
# gives the dialogue's files.
mkdir "$work/here"
cp "$work/tweets.txt" "$work/stopword.txt" "$work/here/"
(cd "$work/here" && timeout 120 "$bin" --classic tweets.txt > out.txt 2> ../here.err; echo $? > ../here.status)
[ "$(cat "$work/here.status")" = 0 ] || fail "plain run: status $(cat "$work/here.status")"
[ -s "$work/here/out.txt" ] && fail "plain run wrote to standard output"
rm -f "$work/here/out.txt"
same_files "$work/here" "$work/dialogue" "" "plain run"
grep -q '^41 lines read, ' "$work/here.err" || fail "summary: $(cat "$work/here.err")"
grep -q "^results in $work/here (" "$work/here.err" || fail "summary names no folder"
# The sample's stop words: 45 distinct words that occur 117 times (the
# difference of the counts with and without the list).
grep -qx 'stop words removed: 117 occurrences of 45 distinct words' "$work/here.err" ||
  fail "summary without stop words: $(cat "$work/here.err")"

# Standard input from a pipe into a folder that does not exist yet, the
# stop-word list named.
(cd "$work" && cat tweets.txt | timeout 120 "$bin" --classic -s stopword.txt -o new/deeper - \
   > pipe.out 2> pipe.err; echo $? > pipe.status)
[ "$(cat "$work/pipe.status")" = 0 ] || fail "pipe run: status $(cat "$work/pipe.status") $(cat "$work/pipe.err")"
[ -s "$work/pipe.out" ] && fail "pipe run wrote to standard output"
same_files "$work/new/deeper" "$work/dialogue" "tweets.txt stopword.txt" "pipe run"

# Quiet: nothing at all on either stream.
(cd "$work" && timeout 120 "$bin" --classic -q --no-stopwords -o quiet tweets.txt > quiet.out 2>&1) ||
  fail "quiet run failed"
[ -s "$work/quiet.out" ] && fail "quiet run printed: $(cat "$work/quiet.out")"
[ -e "$work/quiet/stopw.txt" ] && fail "--no-stopwords read a stop-word list"
# Nor the list that lies in the output folder.
mkdir -p "$work/nostop" && cp "$work/stopword.txt" "$work/nostop/"
(cd "$work" && timeout 120 "$bin" --classic -q --no-stopwords -o nostop tweets.txt) ||
  fail "--no-stopwords with a list in the folder failed"
cmp -s "$work/nostop/lotisk.txt" "$work/quiet/lotisk.txt" ||
  fail "--no-stopwords used the stopword.txt of the output folder"

# Statuses: usage errors, help and version, a missing input, a run-time
# error (a folder where a table must be created).
expect_status() {  # status, label, arguments...
  local want=$1 label=$2
  shift 2
  (cd "$work" && timeout 60 "$bin" "$@" > st.out 2> st.err; echo $? > st.status)
  [ "$(cat "$work/st.status")" = "$want" ] ||
    fail "$label: status $(cat "$work/st.status"), want $want; $(cat "$work/st.err")"
}
expect_status 2 "no file" -q
expect_status 2 "unknown option" --frobnicate tweets.txt
grep -q "^zembar: unknown option '--frobnicate'$" "$work/st.err" || fail "usage message: $(cat "$work/st.err")"
[ "$(wc -l < "$work/st.err")" = 2 ] || fail "usage error is not two lines"
expect_status 2 "an empty file name" tweets.txt ""
expect_status 0 "help" --help
grep -q '^Usage: zembar \[OPTIONS\] FILE' "$work/st.out" || fail "help text"
[ -s "$work/st.err" ] && fail "help wrote to standard error"
expect_status 0 "version" -V
grep -qE '^zembar [0-9]+\.[0-9]+' "$work/st.out" || fail "version: $(cat "$work/st.out")"
expect_status 1 "missing input" -o missing nosuch.txt
[ -e "$work/missing" ] && fail "a missing input made the output folder"
expect_status 1 "input named without .txt" tweets
grep -q "(did you mean tweets.txt?)" "$work/st.err" || fail "no hint: $(cat "$work/st.err")"
mkdir -p "$work/broken/words.dbf"
expect_status 1 "error" --classic -o broken tweets.txt
[ "$(cat "$work/st.err")" = "zembar: Error DBFNTX/1004  Create error: words.dbf (DOS Error 5: Permission denied)" ] ||
  fail "error line: $(cat "$work/st.err")"
expect_status 1 "error, verbose" --classic --verbose -o broken tweets.txt
grep -q '^Called from LINEIMPORT(' "$work/st.err" || fail "verbose error: $(cat "$work/st.err")"

# The defaults: the tweet rules, the lean run (no work file), the CSV and
# the report; the cashtag and emoji pairs of files.  The full run refuses
# the lean run's choices with one line.
(cd "$work" && timeout 120 "$bin" -o tweet tweets.txt > tweet.out 2> tweet.err) ||
  fail "default run: $(cat "$work/tweet.err")"
for f in lotisk.dbf lotisk.txt lotisk.csv report.html cashtag.dbf cashtag.txt emoji.dbf \
         emoji.txt hashtag.txt word.txt http.txt; do
  [ -e "$work/tweet/$f" ] || fail "default run: no $f"
done
for f in words.dbf t.txt temp.dbf lotisk.ntx; do
  [ -e "$work/tweet/$f" ] && fail "default run left the work file $f"
done
grep -q '^#OPENDATA ' "$work/tweet/hashtag.txt" || fail "default run: hashtags $(head -3 "$work/tweet/hashtag.txt")"
expect_status 2 "threads in the full run" --full --threads 2 tweets.txt
grep -q '^zembar: --threads and --memory apply to the lean run only' "$work/st.err" ||
  fail "full run with --threads: $(cat "$work/st.err")"

# Signals in the middle of a run: 130 for SIGINT, 143 for SIGTERM, 129 for
# SIGHUP, with the cancel report; every table left consistent.
/usr/bin/python3 "$runs" input "$work/big.txt" 30000 "$src" || fail "no input"
for sig in INT TERM HUP; do
  want=$(( 128 + $(kill -l "$sig") ))
  out="$work/sig$sig"
  mkdir "$out"
  timeout 120 "$bin" --classic -q -o "$out" "$work/big.txt" 2> "$work/sig.err" &
  pid=$!
  /usr/bin/python3 "$runs" wait "$out" extract || fail "SIG$sig: the run never reached the words"
  kill -s "$sig" "$pid"
  wait "$pid"
  status=$?
  [ "$status" = "$want" ] || fail "SIG$sig: status $status, want $want"
  head -c 16 "$work/sig.err" | cmp -s - <(printf '\r\nCancelled at: ') ||
    fail "SIG$sig: report $(head -c 80 "$work/sig.err" | od -c | head -2)"
  /usr/bin/python3 "$runs" check "$out" > "$work/bad.txt" || fail "SIG$sig: $(cat "$work/bad.txt")"
done

[ "$failures" -eq 0 ] && echo "command_line: all passed"
exit $((failures > 0))
