#!/bin/bash
# The lean run with the tweet rules against the lean run with the Unicode
# rules on the same generated multilingual posts (gen_multilingual.py),
# on all cores and on two (taskset -c 0,1): the best wall time of REPEAT
# runs of each, turn about, and the ratio tweet / unicode (goal: at most
# 1.5).  Both runs write the results only (no CSV, no report, no stop
# words), so the figure is that of the rules.
#
# Usage: bench/tweet_rules_bench.sh [POSTS...]   (default 100000 1000000)
# Environment: ZEMBAR (default build/zembar), REPEAT (default 3).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
zembar=$(readlink -f "${ZEMBAR:-$root/build/zembar}")
repeat=${REPEAT:-3}
[ -x "$zembar" ] || { echo "no program at $zembar (build first, or set ZEMBAR)" >&2; exit 1; }
"$zembar" -V | grep -q 'Unicode word rules: ICU' ||
  { echo "this build has no ICU: neither rule set runs" >&2; exit 1; }
[ $# -gt 0 ] || set -- 100000 1000000

work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-tweet-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

now() { date +%s.%N; }
# One lean run: its wall seconds.  $pin and the rules are set by the caller.
run() {
  local t0 t1
  rm -rf out
  t0=$(now)
  $pin "$zembar" -q --lean --no-csv --no-report --no-stopwords --rules "$1" -o out posts.txt
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}'
}
lower() { awk -v a="$1" -v b="$2" 'BEGIN {print (b < a) ? b : a}'; }

printf '%-10s %8s %-9s %10s %10s %7s\n' posts MB cores tweet unicode ratio
for posts in "$@"; do
  /usr/bin/python3 "$here/gen_multilingual.py" "$posts" 1 > posts.txt
  mb=$(awk -v b="$(stat -c %s posts.txt)" 'BEGIN {printf "%.1f", b / 1e6}')
  for cores in all two; do
    pin=""
    [ "$cores" = two ] && pin="taskset -c 0,1"
    best_t=999999 best_u=999999
    for _ in $(seq "$repeat"); do
      best_t=$(lower "$best_t" "$(run tweet)")
      best_u=$(lower "$best_u" "$(run unicode)")
    done
    ratio=$(awk -v t="$best_t" -v u="$best_u" 'BEGIN {printf "%.2f", t / u}')
    printf '%-10s %8s %-9s %9ss %9ss %7s\n' "$posts" "$mb" "$cores" "$best_t" "$best_u" "$ratio"
  done
done
echo "(best of $repeat runs each; goal: the ratio at most 1.50)"
