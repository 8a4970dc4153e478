#!/bin/bash
# zembar.exe under wine writes the same files as the Linux program, byte
# for byte: the dialogue run (answers from a pipe) on the sample, and
# command-line runs on the sample without stop words, the fault fixture,
# the Unicode sample under the ASCII rules, an empty input, an input
# without CR LF line ends and 10,000 generated tweets (all with --classic);
# and the default run, which falls back to the classic rules without ICU,
# against the Linux program's --rules classic.  The dialogue's log
# on standard output must agree as well.  Exits 77 (skipped) without wine.
# $1: the Linux zembar, $2: zembar.exe, $3: the source directory, $4: a
# directory that may keep the wine prefix between runs.
set -u
lin=$(readlink -f "$1")
src=$(readlink -f "$3")
. "$src/tests/windows/wine.sh"
wine_test_start "$2" "$4"

# case NAME INPUT-FILES... -- ARGS...: both programs in fresh directories
# holding copies of the inputs, with standard input from $work/NAME.keys
# when it exists.
run_case() {
  local name=$1; shift
  local files=()
  while [ "$1" != "--" ]; do files+=("$1"); shift; done
  shift
  local keys=/dev/null
  [ -f "$work/$name.keys" ] && keys="$work/$name.keys"
  for side in linux windows; do
    local d="$work/$name/$side"
    mkdir -p "$d"
    for f in "${files[@]}"; do cp "$f" "$d/"; done
  done
  (cd "$work/$name/linux" && timeout 120 "$lin" "$@" < "$keys" > ../linux.out 2> ../linux.err; echo $? > ../linux.status)
  (cd "$work/$name/windows" && timeout 300 "$wine" "$exe" "$@" < "$keys" > ../windows.out 2> ../windows.err; echo $? > ../windows.status)
  local ls lw
  ls=$(cat "$work/$name/linux.status"); lw=$(cat "$work/$name/windows.status")
  [ "$ls" = "$lw" ] || fail "$name: exit status $ls on Linux, $lw under wine ($(head -c 300 "$work/$name/windows.err"))"
  local a b
  a=$(cd "$work/$name/linux" && ls | sort | tr '\n' ' ')
  b=$(cd "$work/$name/windows" && ls | sort | tr '\n' ' ')
  [ "$a" = "$b" ] || fail "$name: files differ: Linux [$a] wine [$b]"
  local n=0
  for f in "$work/$name/linux"/*; do
    local base; base=$(basename "$f")
    n=$((n + 1))
    cmp -s "$f" "$work/$name/windows/$base" || fail "$name: $base differs"
  done
  echo "$name: $n files compared"
}

tr -d '\r' < "$src/examples/tweets.txt" > "$work/unix_lines.txt"
: > "$work/empty.txt"
python3 "$src/bench/gen_tweets.py" 10000 7 > "$work/gen10k.txt"
cp "$src/examples/stopword.txt" "$work/stopword.txt"

# The dialogue: any key, the name, Enter.
printf 'ktweets\r' > "$work/dialogue.keys"
run_case dialogue "$src/examples/tweets.txt" "$src/examples/stopword.txt" --
cmp -s "$work/dialogue/linux.out" "$work/dialogue/windows.out" || fail "dialogue: the logs differ"
run_case sample "$src/examples/tweets.txt" -- --classic --no-stopwords --quiet tweets.txt
run_case fixture "$src/tests/fault/fixture/input.txt" "$src/tests/fault/fixture/stopword.txt" -- --classic --quiet input.txt
run_case unicode_ascii "$src/tests/e2e/unicode_tweets.txt" -- --classic --quiet unicode_tweets.txt
run_case empty "$work/empty.txt" -- --classic --quiet empty.txt
run_case unix_lines "$work/unix_lines.txt" "$work/stopword.txt" -- --classic --quiet unix_lines.txt
run_case extras "$src/examples/tweets.txt" "$src/examples/stopword.txt" -- --classic --quiet --csv --report tweets.txt
run_case lean "$work/gen10k.txt" "$work/stopword.txt" -- --classic --quiet --lean gen10k.txt
run_case generated "$work/gen10k.txt" "$work/stopword.txt" -- --classic --quiet gen10k.txt

# The default, the tweet rules, needs ICU, which the Windows build lacks:
# it counts by the classic rules with one line that says so, and writes
# what the Linux program writes with --rules classic.
d="$work/fallback"
mkdir -p "$d/linux" "$d/windows"
cp "$src/examples/tweets.txt" "$d/linux/"
cp "$src/examples/tweets.txt" "$d/windows/"
(cd "$d/linux" && timeout 120 "$lin" --rules classic -q tweets.txt < /dev/null > /dev/null 2>&1) ||
  fail "fallback: the Linux run failed"
(cd "$d/windows" && timeout 300 "$wine" "$exe" -q tweets.txt < /dev/null > ../windows.out 2> ../windows.err)
status=$?
[ "$status" = 0 ] || fail "fallback: status $status under wine ($(head -c 300 "$d/windows.err"))"
tr -d '\r' < "$d/windows.err" | grep -q '^zembar: the tweet rules need ICU, which the Windows build does not carry: counting by the classic rules' ||
  fail "fallback: no line that says so: $(head -c 300 "$d/windows.err")"
[ "$(tr -d '\r' < "$d/windows.err" | grep -c .)" = 1 ] || fail "fallback: more than one line: $(head -c 300 "$d/windows.err")"
for f in "$d/linux"/*; do
  cmp -s "$f" "$d/windows/$(basename "$f")" || fail "fallback: $(basename "$f") differs"
done
echo "fallback: $(ls "$d/linux" | wc -l) files compared"

"$wineserver_bin" -k > /dev/null 2>&1 || true
echo "$failures failed"
[ "$failures" -eq 0 ]
