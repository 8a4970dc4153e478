#!/bin/bash
# Times the --unicode run against the default (ASCII) rules on two
# generated inputs: the synthetic tweets of gen_tweets.py and the
# multilingual tweets of gen_multilingual.py.  Each run is repeated and
# the fastest taken; the figure that matters is the ratio (goal <= 1.5).
#
# Usage: bench/unicode_bench.sh [TWEETS] [REPEATS]   (default 100000, 2)
# The program is taken from $ZEMBAR, else build/zembar under the source.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
count=${1:-100000}
repeats=${2:-2}
zembar=${ZEMBAR:-$root/build/zembar}
[ -x "$zembar" ] || { echo "no program at $zembar (build first, or set ZEMBAR)" >&2; exit 1; }
"$zembar" -V | grep -q 'Unicode word rules: ICU' ||
  { echo "this build has no Unicode word rules (no ICU)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-ubench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "generating $count tweets of each kind (seed 1)..."
/usr/bin/python3 "$here/gen_tweets.py" "$count" 1 > tweets.txt
/usr/bin/python3 "$here/gen_multilingual.py" "$count" 1 > multilingual.txt
cp "$root/examples/stopword.txt" stopword.txt

now() { date +%s.%N; }
calc() { awk "BEGIN {printf \"%.2f\", $1}"; }

# Fastest wall time of $repeats runs: best_time INPUT [OPTIONS...]
best_time() {
  local input=$1 best="" t0 t1 s
  shift
  for _ in $(seq "$repeats"); do
    rm -rf out
    t0=$(now)
    "$zembar" --classic -q -s stopword.txt -o out "$@" "$input"
    t1=$(now)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}')
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$s; fi
  done
  echo "$best"
}

# Word rows of the last run's word table (header and record length read
# from the table itself).
word_rows() {
  /usr/bin/python3 -c '
import struct, sys
h = open(sys.argv[1], "rb").read(12)
print(struct.unpack("<I", h[4:8])[0])' out/words.dbf
}

printf '%-17s %6s %9s %9s %6s %10s %10s %9s\n' input MB default unicode ratio \
  "rows dflt" "rows uni" "per-row"
for input in tweets.txt multilingual.txt; do
  mb=$(calc "$(stat -c %s "$input") / 1000000")
  d=$(best_time "$input")
  dr=$(word_rows)
  u=$(best_time "$input" --unicode)
  ur=$(word_rows)
  printf '%-17s %6s %8ss %8ss %6s %10d %10d %9s\n' "$input" "$mb" "$d" "$u" \
    "$(calc "$u / $d")" "$dr" "$ur" "$(calc "($u / $ur) / ($d / $dr)")"
done
echo "ratio: unicode time / default time (goal <= 1.5); per-row: the same per word row,"
echo "since on text in other scripts the default rules drop most of the words"
