#!/bin/bash
# What --csv and --report cost: the command-line run on generated tweets,
# without and with both options, in turns (ROUNDS of each, default 5),
# with the median wall times and their ratio (goal: at most 1.05).
#
# Usage: bench/extra_outputs_bench.sh [TWEETS] [ROUNDS]   (default 100000 5)
# The program is taken from $ZEMBAR, else build/zembar under the source.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
count=${1:-100000}
rounds=${2:-5}
zembar=${ZEMBAR:-$root/build/zembar}
[ -x "$zembar" ] || { echo "no program at $zembar (build first, or set ZEMBAR)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-extra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "generating $count tweets (seed 1)..."
/usr/bin/python3 "$here/gen_tweets.py" "$count" 1 > bench.txt
cp "$root/examples/stopword.txt" stopword.txt

now() { date +%s.%N; }
run() {  # $1: output directory, then options; prints the wall time
  rm -rf "$1"
  mkdir "$1"
  local t0 t1 dir=$1
  shift
  t0=$(now)
  "$zembar" -q -s stopword.txt -o "$dir" "$@" bench.txt
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}'
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

plain=() extra=()
for ((i = 1; i <= rounds; i++)); do
  plain+=("$(run plain)")
  extra+=("$(run extra --csv --report)")
  echo "round $i: without ${plain[-1]} s, with ${extra[-1]} s"
done
p=$(printf '%s\n' "${plain[@]}" | median)
e=$(printf '%s\n' "${extra[@]}" | median)
printf 'tweets              %d\n' "$count"
printf 'without options     %s s (median of %d)\n' "$p" "$rounds"
printf 'with --csv --report %s s (median of %d)\n' "$e" "$rounds"
printf 'ratio               %s  (goal <= 1.05)\n' "$(awk -v a="$p" -v b="$e" 'BEGIN {printf "%.3f", b / a}')"
printf 'lotisk.csv          %s bytes, report.html %s bytes\n' \
  "$(stat -c %s extra/lotisk.csv)" "$(stat -c %s extra/report.html)"
