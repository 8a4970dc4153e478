#!/bin/bash
# The readers through the whole program: each source's fixture, the full
# run and the lean run, against the run on a plain text file that holds
# the texts expected of it, one a line (every file of the full run, the
# results of the lean run, byte for byte); each compression; several
# inputs and a folder against the plain file of all their lines; the
# options; a damaged and a cut archive, --strict: status 1 naming the
# file, no result written.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
fx="$src/tests/app/inputs/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
results="lotisk.dbf lotisk.txt hashtag.dbf hashtag.txt atsign.dbf atsign.txt a_sand.dbf a_sand.txt word.dbf word.txt http.dbf http.txt lotisk.csv"

# Every file of folder $1 equals the one of that name in $2 and back
# (report.html names its input, and is left out).
same_files() {
  local a=$1 b=$2 f
  for f in "$a"/*; do
    [ "$(basename "$f")" = report.html ] && continue
    cmp -s "$f" "$b/$(basename "$f")" || fail "$3: $(basename "$f") differs"
  done
  for f in "$b"/*; do [ -e "$a/$(basename "$f")" ] || fail "$3: $(basename "$f") missing"; done
}
same_results() {
  local f
  for f in $results; do cmp -s "$1/$f" "$2/$f" || fail "$3: $f differs"; done
}

rules=  # word rules other than the default, for run and plain
# run NAME [OPTIONS] INPUT...: the full and the lean run into $work/NAME.{full,lean}.
run() {
  local name=$1
  shift
  timeout 120 "$bin" -q --no-stopwords $rules --full -o "$work/$name.full" "$@" 2> "$work/$name.err" ||
    fail "$name: the full run failed: $(cat "$work/$name.err")"
  timeout 120 "$bin" -q --no-stopwords $rules --lean -o "$work/$name.lean" "$@" 2>> "$work/$name.err" ||
    fail "$name: the lean run failed: $(cat "$work/$name.err")"
}
# plain NAME TEXTFILE: the runs on the plain text (copied as posts.txt).
plain() {
  mkdir -p "$work/$1.text"
  cp "$2" "$work/$1.text/posts.txt"
  (cd "$work/$1.text" && timeout 120 "$bin" -q --no-stopwords $rules --full -o full posts.txt &&
     timeout 120 "$bin" -q --no-stopwords $rules --lean -o lean posts.txt) ||
    fail "$1: the plain run failed"
  rm -f "$work/$1.text/full/posts.txt"
}
check() {
  same_files "$work/$1.full" "$work/$1.text/full" "$1 (full run)"
  same_results "$work/$1.lean" "$work/$1.text/lean" "$1 (lean run)"
}

for f in twitter_v1.jsonl twitter_v2.jsonl twitter_v2_flat.jsonl jetstream.jsonl bluesky_views.json \
         mastodon.json export.csv export.tsv; do
  expected="$fx/${f%.*}.expected.txt"
  [ "$f" = export.tsv ] && expected="$fx/export.tsv.expected.txt"
  # A Mastodon status's @user@domain is one @-name under the tweet rules,
  # which a plain text does not know to be Mastodon's: the Unicode rules
  # compare the texts alone.
  rules=
  [ "$f" = mastodon.json ] && rules="--rules unicode"
  run "$f" "$fx/$f"
  plain "$f" "$expected"
  check "$f"
done
rules=

# Each compression gives what the plain JSON gives.
for z in gz bz2 xz zst; do
  run "v2.$z" "$fx/twitter_v2.jsonl.$z"
  same_files "$work/v2.$z.full" "$work/twitter_v2.jsonl.full" "$z (full run)"
  same_results "$work/v2.$z.lean" "$work/twitter_v2.jsonl.lean" "$z (lean run)"
done

# Several inputs and a folder (-r: its sub-folder too), counted as one corpus.
cat "$fx/twitter_v1.expected.txt" "$fx/export.expected.txt" > "$work/two.txt"
run two "$fx/twitter_v1.jsonl" "$fx/export.csv.gz"
plain two "$work/two.txt"
check two
printf 'folder tweet one\nfolder tweet two\na plain line\nanother plain line\nfrom the sub folder\n' > "$work/folder.txt"
run folder -r "$fx/folder"
plain folder "$work/folder.txt"
check folder
# A plain text from standard input goes through the readers: the same files.
timeout 60 "$bin" -q --no-stopwords --full -o "$work/stdin" - < "$work/two.txt" ||
  fail "standard input run failed"
rm -f "$work/two.text/full/posts.txt"
same_files "$work/stdin" "$work/two.text/full" "standard input"

# Options: --short-links, --keep-duplicates, --retweets, --text-field.
run short --short-links "$fx/twitter_v1.jsonl"
grep -qi "t\.\?co/\?abc123xyz0" "$work/short.full/lotisk.txt" "$work/short.full/http.txt" ||
  fail "--short-links: the t.co link missing"
run dups --keep-duplicates "$fx/twitter_v1.jsonl"
[ "$(wc -l < "$work/dups.full/t.txt")" = 7 ] || fail "--keep-duplicates: not 7 lines"
run drop --retweets drop "$fx/twitter_v2.jsonl"
[ "$(wc -l < "$work/drop.full/t.txt")" = 5 ] || fail "--retweets drop: not 5 lines"
run only --retweets only "$fx/twitter_v2.jsonl"
grep -q "^RT @" "$work/only.full/t.txt" && ! grep -qv "^RT @" "$work/only.full/t.txt" ||
  fail "--retweets only: other lines"
printf '{"msg":{"body":"custom one"}}\n{"msg":{"body":"custom two"}}\n' > "$work/custom.jsonl"
run field --text-field msg.body "$work/custom.jsonl"
printf 'custom one\ncustom two\n' > "$work/custom.txt"
plain field "$work/custom.txt"
check field

# Many chunks on several threads: generated posts (bench/gen_posts.py) as
# v2 pages, v1.1 lines and gzip'd pages give the results of their texts.
mkdir "$work/gen"
/usr/bin/python3 "$src/bench/gen_posts.py" 20000 7 "$work/gen"
gzip -c "$work/gen/v2.jsonl" > "$work/gen/v2.jsonl.gz"
plain gen "$work/gen/posts.txt"
for f in v2.jsonl v1.jsonl v2.jsonl.gz; do
  timeout 120 "$bin" -q --no-stopwords --lean --threads 4 -o "$work/gen.$f" "$work/gen/$f" ||
    fail "generated $f: the lean run failed"
  same_results "$work/gen.$f" "$work/gen.text/lean" "generated $f (lean run, 4 threads)"
done
timeout 300 "$bin" -q --no-stopwords --full -o "$work/gen.full" "$work/gen/v2.jsonl" ||
  fail "generated: the full run failed"
same_files "$work/gen.full" "$work/gen.text/full" "generated v2 pages (full run)"

# Failures: status 1, the file named, no result written.
for bad in "damaged.jsonl.gz" "cut.jsonl.gz" "--strict twitter_v1.jsonl"; do
  set -- $bad
  name=${!#}
  for mode in --full --lean; do
    out="$work/bad.$name$mode"
    timeout 60 "$bin" -q $mode -o "$out" "${@:1:$#-1}" "$fx/$name" 2> "$work/bad.err"
    status=$?
    [ $status = 1 ] || fail "$bad $mode: status $status"
    grep -q "$name" "$work/bad.err" || fail "$bad $mode: the file is not named: $(cat "$work/bad.err")"
    for f in $results report.html; do [ -e "$out/$f" ] && fail "$bad $mode: $f written"; done
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "inputs: all checks passed"
