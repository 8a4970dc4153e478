#!/bin/bash
# The lean run's guards against faults and signals, each beside the full
# run where both have it:
#  - an extra output that cannot be written (lotisk.csv a folder): both
#    runs still write report.html, name the file in the same line and end 1;
#  - a stop list without a line end (a sparse file of 20 GB) and an
#    input without one stop on SIGTERM, SIGINT and SIGHUP with the cancel
#    report naming the step; a named pipe or a device as the stop list is
#    no list in both runs;
#  - the code-page files of the Unicode rules written, stale ones removed;
#  - an address-space limit met by the counting or ranking threads ends
#    the run with "Memory low" and status 1 (never a hang), leaving no
#    result;
#  - a spill file that fails to be read back or written, or a result file
#    that cannot be written, ends the run 1 with its error;
#  - a signal raised at every file call of a run (zembar_fault) ends it
#    130, never 0, with either no results or the complete ones;
#  - SIGKILL at every file call over an earlier run's results leaves the
#    old results or the commit marker; the next run, even one that fails
#    right after it has taken the folder, puts the new ones in place whole.
# $1: the zembar binary (zembar_fault is built beside it), $2: the source
# directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
fault_bin=$(dirname "$bin")/tests/fault/zembar_fault
[ -x "$fault_bin" ] || { echo "FAIL: $fault_bin is not built"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
results="lotisk.dbf lotisk.txt hashtag.dbf hashtag.txt atsign.dbf atsign.txt a_sand.dbf a_sand.txt word.dbf word.txt http.dbf http.txt"
cd "$work" || exit 1
cp "$src/examples/tweets.txt" tweets.txt
cp "$src/tests/fault/fixture/input.txt" other.txt

# --- An extra output that cannot be written, in both runs.
for mode in full lean; do
  flag=$([ $mode = lean ] && echo --lean)
  mkdir -p "x$mode/lotisk.csv"
  "$bin" --classic $flag -q -o "x$mode" --csv --report tweets.txt 2> "x$mode.err"
  status=$?
  [ "$status" = 1 ] || fail "$mode: csv folder: status $status"
  [ -s "x$mode/report.html" ] || fail "$mode: csv folder: no report.html"
  grep -q "^zembar: lotisk.csv: " "x$mode.err" || fail "$mode: csv folder: $(cat "x$mode.err")"
  grep -q "???" "x$mode.err" && fail "$mode: a message without its sub-code: $(cat "x$mode.err")"
done
cmp -s xfull.err xlean.err || fail "the two runs tell the failed extra output differently"
# The reports differ only in the options they name.
cmp -s <(grep -v '<tr><th>Options</th>' xfull/report.html) \
       <(grep -v '<tr><th>Options</th>' xlean/report.html) ||
  fail "the two runs' report.html differ"

# --- Code-page files: beside each table of a Unicode run, as the full run
# writes them; an ASCII run after it removes those of the tables it
# rewrote (the emoji table stays, and its file with it).
if "$bin" --classic -q -u --lean -o u tweets.txt 2> /dev/null; then
  "$bin" --classic -q -u -o ufull tweets.txt || fail "full -u run"
  for t in lotisk hashtag atsign a_sand emoji word http; do
    cmp -s "ufull/$t.cpg" "u/$t.cpg" || fail "-u --lean: $t.cpg missing or different"
  done
  "$bin" --classic -q --lean -o u tweets.txt || fail "ASCII run after -u"
  [ "$(cd u && ls *.cpg)" = "emoji.cpg" ] || fail "stale code pages: $(cd u && ls *.cpg)"
fi

# --- Endless reads and a stop list from a pipe.
# $1 name, $2 signal, $3 the procedure the report names, then the arguments.
endless() {
  local name=$1 sig=$2 proc=$3
  shift 3
  rm -rf e && mkdir e
  timeout 120 "$bin" --classic -q -o e "$@" 2> e.err &
  local pid=$!
  # Once it reads the endless file it does not end by itself soon.
  for _ in $(seq 400); do
    ls -l /proc/$pid/fd 2>/dev/null | grep -q "/dev/zero\|zeros.txt" && break
    sleep 0.05
  done
  kill -"$sig" $pid
  wait $pid
  local status=$?
  local want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] || fail "$name: status $status, not $want"
  tr -d '\r' < e.err | grep -q "^Cancelled at: $proc" || fail "$name: report: $(head -c 200 e.err)"
  [ -z "$(ls e)" ] || fail "$name: left $(ls e)"
}
truncate -s 20G zeros.txt
for sig in TERM INT HUP; do
  endless "stop list without a line end, $sig" $sig LEANSTOPWORDS --lean -s zeros.txt tweets.txt
done
endless "input without a line end" TERM LEANCOUNT --lean /dev/zero
endless "input without a line end, 4 threads" INT LEANCOUNT --lean --threads 4 /dev/zero

mkfifo stops.fifo
for list in stops.fifo /dev/zero; do
  for mode in full lean; do
    flag=$([ $mode = lean ] && echo --lean)
    rm -rf "p$mode"
    timeout 120 "$bin" --classic $flag -o "p$mode" -s $list tweets.txt 2> "p$mode.err"
    status=$?
    [ "$status" = 0 ] || fail "$mode: stop list $list: status $status: $(cat "p$mode.err")"
    grep -q "^no stop-word list" "p$mode.err" || fail "$mode: stop list $list: $(cat "p$mode.err")"
  done
  for f in $results; do cmp -s "pfull/$f" "plean/$f" || fail "stop list $list: $f differs"; done
done

# --- An address-space limit: several thread counts, several limits.
/usr/bin/python3 "$src/tests/fault/runs.py" input big.txt 60000 "$src" > /dev/null || fail "no input"
libs_kb=$(ldd "$bin" | awk '/=>/ {print $3}' | xargs -r stat -L -c %s |
          awk '{s += $1} END {print int(s / 1024)}')
failed_runs=0
for threads in 1 4 8; do
  for extra in 12000 25000 45000; do
    name="memory $threads threads, $extra KB"
    rm -rf m && mkdir m
    (ulimit -v $((libs_kb + extra)) && exec timeout 180 "$bin" --classic -q --lean --threads $threads -o m big.txt 2> m.err)
    status=$?
    if [ "$status" = 1 ]; then
      failed_runs=$((failed_runs + 1))
      grep -q "^zembar: Error BASE/1100  Memory low" m.err || fail "$name: $(head -c 200 m.err)"
      [ -z "$(ls m)" ] || fail "$name: left $(ls m | head -3)"
    elif [ "$status" = 0 ]; then
      [ "$(ls m | wc -l)" = 12 ] || fail "$name: ended 0 without its results"
    else
      fail "$name: status $status: $(head -c 200 m.err)"
    fi
  done
done
[ "$failed_runs" -gt 0 ] || fail "no limit was low enough to fail a run"

# --- The spill file (or a result) failing: a read of a run or a write, at
# points spread over the run, ends it with the file's error and status 1,
# never 0 with words missing.
head -c 3000000 big.txt > mid.txt
# One counting thread: the same calls in every run.
spill_args=(--classic --lean -q --memory 1 --threads 1 "$work/mid.txt")
rm -rf sp && mkdir sp
"$fault_bin" --counts "$work/spill_counts.txt" -- "${spill_args[@]}" -o sp || fail "clean spilled run"
for op in read write; do
  n=$(awk -v o=$op '$1 == o {print $2}' spill_counts.txt)
  err=$([ $op = read ] && echo EIO || echo ENOSPC)
  # The first read looks for UTF-16 text without its mark: a failure
  # there only leaves the warning unsaid.
  first=$([ $op = read ] && echo 2 || echo 1)
  for i in $(seq "$first" $(( (n + 39) / 40 )) "$n"); do
    rm -rf sp && mkdir sp
    "$fault_bin" --op $op --nth "$i" --errno $err -- "${spill_args[@]}" -o sp 2> sp.err
    status=$?
    [ "$status" = 1 ] || fail "$err at $op $i: status $status"
    grep -q "^zembar: Error [A-Z]*/1[0-9][0-9][0-9]  [A-Z][a-z]* error: " sp.err ||
      fail "$err at $op $i: $(head -c 200 sp.err)"
    [ -z "$(ls sp)" ] || fail "$err at $op $i: left $(ls sp | head -3)"
  done
done

# --- A signal at every file call: 130, never 0; no results or all of them.
lean_args=(--classic --lean -q --csv --report "$work/tweets.txt")
rm -rf c && mkdir c
"$fault_bin" --counts "$work/counts.txt" -- "${lean_args[@]}" -o c || fail "clean run"
for op in create write truncate sync close; do
  n=$(awk -v o=$op '$1 == o {print $2}' counts.txt)
  for i in $(seq 1 "$n"); do
    rm -rf s && mkdir s
    "$fault_bin" --op $op --nth "$i" --signal INT -- "${lean_args[@]}" -o s 2> s.err
    status=$?
    [ "$status" = 130 ] || fail "INT at $op $i: status $status: $(head -c 200 s.err)"
    if [ -e s/lotisk.dbf ]; then
      for f in $results; do cmp -s "c/$f" "s/$f" || fail "INT at $op $i: $f incomplete"; done
    else
      [ -z "$(ls s | grep -v '^lotisk.csv\|^report.html')" ] || fail "INT at $op $i: left $(ls s)"
    fi
  done
done

# --- SIGKILL at every file call over an earlier run's results.
rm -rf old && mkdir old
"$bin" --classic --lean -q -o old other.txt || fail "old run"
same_as() {  # $1 folder with the wanted results, $2 folder
  for f in $results; do cmp -s "$1/$f" "$2/$f" || return 1; done
}
for op in create write truncate sync close; do
  n=$(awk -v o=$op '$1 == o {print $2}' counts.txt)
  for i in $(seq 1 "$n"); do
    rm -rf k && cp -r old k
    ( "$fault_bin" --op $op --nth "$i" --signal 9 -- "${lean_args[@]}" -o k; true ) 2> /dev/null
    if [ -e k/.zembar-commit ]; then
      # The next run finishes the commit before its first file, even when
      # that file then fails.
      "$fault_bin" --op create --nth 1 --errno ENOSPC -- "${lean_args[@]}" -o k 2> k.err
      [ ! -e k/.zembar-commit ] || fail "KILL at $op $i: the marker stayed"
      same_as c k || fail "KILL at $op $i: the next run did not finish the commit"
    else
      same_as old k || same_as c k || fail "KILL at $op $i: old and new results mixed"
    fi
    "$bin" "${lean_args[@]}" -o k || fail "KILL at $op $i: the next run failed"
    same_as c k || fail "KILL at $op $i: the next run's results differ from a clean run's"
    ls -a k | grep -q '\.part$\|^\.zembar-commit' && fail "KILL at $op $i: left $(ls -a k | grep 'part\|commit')"
  done
done

[ "$failures" -eq 0 ] && echo "lean_guards: all passed"
exit $((failures > 0))
