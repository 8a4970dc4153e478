#!/bin/bash
# What --csv and --report cost: the command-line run on generated tweets,
# without and with both options, in turns (ROUNDS of each, default 5),
# with the median wall times and their ratio (goal: at most 1.05), and the
# median processor times (user + system), steadier on a busy machine.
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
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-extra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "generating $count tweets (seed 1)..."
/usr/bin/python3 "$here/gen_tweets.py" "$count" 1 > bench.txt
cp "$root/examples/stopword.txt" stopword.txt

run() {  # $1: output directory, then options; prints wall and processor seconds
  rm -rf "$1"
  mkdir "$1"
  local dir=$1
  shift
  /usr/bin/time -f '%e %U %S' -o time.log "$zembar" --classic -q -s stopword.txt -o "$dir" "$@" bench.txt
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' time.log
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

pw=() pc=() ew=() ec=()
for ((i = 1; i <= rounds; i++)); do
  read -r w c < <(run plain)
  pw+=("$w") pc+=("$c")
  read -r w2 c2 < <(run extra --csv --report)
  ew+=("$w2") ec+=("$c2")
  echo "round $i: without $w s ($c s cpu), with $w2 s ($c2 s cpu)"
done
m() { printf '%s\n' "$@" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b / a}'; }
p=$(m "${pw[@]}") e=$(m "${ew[@]}") pcpu=$(m "${pc[@]}") ecpu=$(m "${ec[@]}")
printf 'tweets              %d\n' "$count"
printf 'without options     %s s wall, %s s cpu (medians of %d)\n' "$p" "$pcpu" "$rounds"
printf 'with --csv --report %s s wall, %s s cpu\n' "$e" "$ecpu"
printf 'ratio               %s wall (goal <= 1.05), %s cpu\n' "$(ratio "$p" "$e")" \
  "$(ratio "$pcpu" "$ecpu")"
printf 'lotisk.csv          %s bytes, report.html %s bytes\n' \
  "$(stat -c %s extra/lotisk.csv)" "$(stat -c %s extra/report.html)"
