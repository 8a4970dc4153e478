#!/bin/bash
# The overwrite guard, case by case, in both runs: an input or stop-word
# list that is one of the names a run writes, erases or renames onto (the
# results, lotisk.csv, report.html, the .cpg files, the work files, the
# .part names and the temporaries of killed runs), under any spelling,
# stops the run with BASE/1004 before any file is touched; links among
# the outputs are replaced, not written through; and the leftovers of
# killed runs go (a user's own *.part file stays).
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-guard.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
T="$src/examples/tweets.txt"
export T

# One case a line: what is expected (refuse:NAME, the name in the message,
# or ok), the file that must keep its bytes, the set-up in a fresh folder
# (bash, $T the sample tweets), the arguments, the standard input.
n=0
while IFS='|' read -r expect keep setup args input; do
  [ -z "$expect" ] && continue
  case "$expect" in \#*) continue ;; esac
  for run in full lean; do
    n=$((n + 1))
    d="$work/c$n"
    mkdir "$d"
    (cd "$d" && bash -c "$setup")
    before=$(cd "$d" && find . | sort; md5sum "$keep" 2>/dev/null)
    sum=$(cd "$d" && md5sum "$keep")
    extra=""
    [ "$run" = lean ] && extra="--lean"
    # shellcheck disable=SC2086
    (cd "$d" && timeout 60 "$bin" --classic -q $extra $args < "${input:-/dev/null}" > ../out.$n 2> ../err.$n)
    status=$?
    what="$run: $args ($setup)"
    # A build without ICU has no --unicode and counts the tweet rules'
    # words by the classic rules.
    grep -qE "needs? ICU" "$work/err.$n" && continue
    [ "$(cd "$d" && md5sum "$keep")" = "$sum" ] || fail "$what: $keep changed"
    case "$expect" in
      refuse:*)
        name=${expect#refuse:}
        [ "$status" = 1 ] || fail "$what: status $status, not 1"
        grep -qxF "zembar: Error BASE/1004  Input file would be overwritten: $name" "$work/err.$n" ||
          fail "$what: message $(head -c 200 "$work/err.$n")"
        [ "$(cd "$d" && find . | sort; md5sum "$keep" 2>/dev/null)" = "$before" ] ||
          fail "$what: files touched"
        ;;
      ok)
        [ "$status" = 0 ] || fail "$what: status $status ($(head -c 200 "$work/err.$n"))"
        [ -f "$d/lotisk.dbf" ] || [ -f "$d/out/lotisk.dbf" ] || fail "$what: no results"
        ;;
    esac
  done
done <<'CASES'
# The input under one of the run's names.
refuse:lotisk.txt|lotisk.txt|cp $T lotisk.txt|lotisk.txt|
refuse:word.dbf|word.dbf|cp $T word.dbf|word.dbf|
refuse:lotisk.txt|LOTISK.TXT|cp $T LOTISK.TXT|LOTISK.TXT|
refuse:lotisk.txt|lotisk.txt|cp $T lotisk.txt|./lotisk.txt|
refuse:lotisk.csv|lotisk.csv|cp $T lotisk.csv|--csv lotisk.csv|
refuse:report.html|report.html|cp $T report.html|--report report.html|
refuse:hashtag.cpg|hashtag.cpg|cp $T hashtag.cpg|hashtag.cpg|
refuse:emoji.txt|emoji.txt|cp $T emoji.txt|-u emoji.txt|
refuse:emoji.cpg|emoji.cpg|cp $T emoji.cpg|-u emoji.cpg|
refuse:cashtag.txt|cashtag.txt|cp $T cashtag.txt|--rules tweet cashtag.txt|
refuse:cashtag.cpg|cashtag.cpg|cp $T cashtag.cpg|--rules tweet cashtag.cpg|
refuse:t.txt|t.txt|cp $T t.txt|t.txt|
refuse:words.dbf|words.dbf|cp $T words.dbf|words.dbf|
refuse:lotisk.txt.part|lotisk.txt.part|cp $T lotisk.txt.part|lotisk.txt.part|
refuse:emoji.dbf.part|emoji.dbf.part|cp $T emoji.dbf.part|emoji.dbf.part|
refuse:lotisk.csv.abc123|lotisk.csv.abc123|cp $T lotisk.csv.abc123|lotisk.csv.abc123|
refuse:tweets2.wrk.x1y2z3|tweets2.wrk.x1y2z3|cp $T tweets2.wrk.x1y2z3|tweets2.wrk.x1y2z3|
refuse:lotisk.txt|lotisk.txt|cp $T lotisk.txt; ln -s lotisk.txt in.txt|in.txt|
refuse:lotisk.txt|out/lotisk.txt|mkdir out; cp $T out/lotisk.txt|-o out out/lotisk.txt|
# Standard input that is one of them.
refuse:lotisk.csv|lotisk.csv|cp $T lotisk.csv|--csv -|lotisk.csv
# The stop-word list.
refuse:lotisk.csv|lotisk.csv|cp $T in.txt; cp $T lotisk.csv|--csv -s lotisk.csv in.txt|
refuse:word.dbf|word.dbf|cp $T in.txt; printf 'new\r\n' > word.dbf|-s word.dbf in.txt|
refuse:stopw.txt|stopw.txt|cp $T in.txt; printf 'new\r\n' > stopw.txt|-s stopw.txt in.txt|
refuse:words.dbf|words.dbf|cp $T in.txt; printf 'new\r\n' > words.dbf; ln -s words.dbf stopword.txt|in.txt|
# Links among the outputs are replaced; another name of the list is too.
ok|in.txt|cp $T in.txt; ln -s in.txt lotisk.txt; ln -s in.txt word.ntx|in.txt|
ok|stopword.txt|cp $T in.txt; printf 'new\r\n' > stopword.txt; ln stopword.txt stopw.txt; ln stopword.txt word.dbf|in.txt|
# Leftovers of killed runs go; a user's own partial download stays.
ok|movie.mkv.part|cp $T in.txt; echo x > movie.mkv.part; touch lotisk.dbf.part lotisk.csv.abc123 tweets1.wrk|in.txt|
CASES

# What goes and what stays, with the summary's line.
d="$work/left"
mkdir "$d"
cd "$d" || exit 1
cp "$T" in.txt
echo x > movie.mkv.part
touch lotisk.dbf.part word.txt.part report.html.q1w2e3 tweets3.wrk lotisk.csv.bak
timeout 60 "$bin" --classic in.txt 2> err || fail "leftovers: status $?"
for f in lotisk.dbf.part word.txt.part report.html.q1w2e3 tweets3.wrk; do
  [ -e "$f" ] && fail "leftovers: $f stays"
done
for f in movie.mkv.part lotisk.csv.bak; do [ -e "$f" ] || fail "leftovers: $f removed"; done
grep -q "^removed 4 files an earlier run left: " err || fail "leftovers: summary $(cat err)"
# A lean run after a full run takes the full run's work files and indexes.
timeout 60 "$bin" --classic -q in.txt || fail "full run: status $?"
timeout 60 "$bin" --classic --lean in.txt 2> err || fail "lean after full: status $?"
for f in words.dbf records.dbf t.txt lotisk.ntx word.ntx freq.ntx; do
  [ -e "$f" ] && fail "lean after full: $f stays"
done
grep -q "^removed [0-9]* files an earlier run left: .*lotisk.ntx" err || fail "lean after full: summary $(cat err)"
for f in lotisk.dbf lotisk.txt word.dbf http.txt; do [ -e "$f" ] || fail "lean after full: no $f"; done

echo "$n guard cases"
echo "$failures failed"
[ "$failures" -eq 0 ]
