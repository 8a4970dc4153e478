#!/bin/bash
# The readers' speed: the lean run on the same generated posts as plain
# text, as Twitter API v2 pages (JSON Lines of 100 posts), as v1.1 tweets
# (one a line) and as the v2 pages gzip'd, on all cores and on two
# (taskset -c 0,1); best of REPEAT runs each.  Prints wall time, the MB/s
# of the input and per core (input MB / wall seconds / cores), and the
# ratios the readers aim at: JSON at most 1.5 times the plain text, gzip'd
# at most 1.2 times the plain JSON on two cores or more.  The results of
# every run are checked against the plain text's.  The gzip'd input's MB
# are those of the JSON it holds.
#
# Usage: bench/inputs_bench.sh [POSTS]   (default 1000000)
# Environment: ZEMBAR (default build/zembar), REPEAT (default 1).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
count=${1:-1000000}
zembar=$(readlink -f "${ZEMBAR:-$root/build/zembar}")
repeat=${REPEAT:-1}
[ -x "$zembar" ] || { echo "no program at $zembar (build first, or set ZEMBAR)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-inputs-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "generating $count posts (seed 1)..."
/usr/bin/python3 "$here/gen_posts.py" "$count" 1 .
gzip -6 -c v2.jsonl > v2.jsonl.gz
cores=$(nproc)

mb() { awk "BEGIN {printf \"%.1f\", $(stat -L -c %s "$1") / 1e6}"; }
calc() { awk "BEGIN {printf \"%.2f\", $1}"; }
# best_time CPUS INPUT: the best wall seconds of REPEAT lean runs.
best_time() {
  local cpus=$1 input=$2 best="" t s e
  for _ in $(seq "$repeat"); do
    rm -rf out && sync && sleep 1
    s=$(date +%s.%N)
    taskset -c "$cpus" "$zembar" -q --lean --no-stopwords --no-csv --no-report -o out "$input"
    e=$(date +%s.%N)
    t=$(calc "$e - $s")
    if [ -z "$best" ] || awk "BEGIN {exit !($t < $best)}"; then best=$t; fi
  done
  cmp -s out/lotisk.txt ref/lotisk.txt || { echo "$input: results differ from the plain text's" >&2; exit 1; }
  echo "$best"
}

"$zembar" -q --lean --no-stopwords --no-csv --no-report -o ref posts.txt
printf '%-14s %9s' input MB
for set in "all:0-$((cores - 1))" "two:0,1"; do printf ' %11s %9s %12s' "${set%%:*}-cores-s" "MB/s" "MB/s/core"; done
echo
declare -A secs
for input in posts.txt v2.jsonl v1.jsonl v2.jsonl.gz; do
  # MB of the posts as JSON: the gzip'd input counts by what it holds.
  sized=$input
  [ "$input" = v2.jsonl.gz ] && sized=v2.jsonl
  printf '%-14s %9s' "$input" "$(mb "$sized")"
  for set in "all:0-$((cores - 1)):$cores" "two:0,1:2"; do
    IFS=: read -r name cpus n <<< "$set"
    t=$(best_time "$cpus" "$input")
    secs[$input.$name]=$t
    m=$(mb "$sized")
    printf ' %11s %9s %12s' "$t" "$(calc "$m / $t")" "$(calc "$m / $t / $n")"
  done
  echo
done
for name in all two; do
  echo "$name cores: v2 JSON / text $(calc "${secs[v2.jsonl.$name]} / ${secs[posts.txt.$name]}")" \
       "(goal <= 1.5); v1.1 JSON / text $(calc "${secs[v1.jsonl.$name]} / ${secs[posts.txt.$name]}")" \
       "(goal <= 1.5); gzip / JSON $(calc "${secs[v2.jsonl.gz.$name]} / ${secs[v2.jsonl.$name]}") (goal <= 1.2)"
done
