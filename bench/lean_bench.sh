#!/bin/bash
# The lean run (--lean) on generated tweets beside two yardsticks measured
# in the same run on the same machine, each step started on a settled disk
# (sync and a pause), medians of REPEAT runs:
#   (c) bench/word_count_bench.cpp: a minimal one-thread count with
#       std::unordered_map of the upper-cased runs of [A-Za-z0-9#@&_];
#   (a) a tr | sort | uniq -c pipeline counting the upper-cased words.
# Every step runs on all cores and again on two (taskset -c 0,1).  For the
# lean run also the peak memory, the bytes it wrote (its write calls,
# spill runs included) and what it leaves.
#
# Usage: bench/lean_bench.sh [TWEETS] [MEMORY_MB]  (defaults 100000, 256)
# Environment: ZEMBAR (default build/zembar), WORD_COUNT (default
# build/bench/word_count_bench, built by make bench), REPEAT (default 3),
# INPUT (an existing tweets file instead of generating one).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
count=${1:-100000}
memory=${2:-256}
zembar=$(readlink -f "${ZEMBAR:-$root/build/zembar}")
word_count=$(readlink -f "${WORD_COUNT:-$root/build/bench/word_count_bench}")
repeat=${REPEAT:-3}
[ -x "$zembar" ] || { echo "no program at $zembar (build first, or set ZEMBAR)" >&2; exit 1; }
[ -x "$word_count" ] || { echo "no word count at $word_count (make bench, or set WORD_COUNT)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-lean-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ -n "${INPUT:-}" ]; then
  ln -s "$(readlink -f "$INPUT")" bench.txt
else
  echo "generating $count tweets (seed 1)..."
  /usr/bin/python3 "$here/gen_tweets.py" "$count" 1 > bench.txt
fi
in_bytes=$(stat -L -c %s bench.txt)

calc() { awk "BEGIN {printf \"%.2f\", $1}"; }
settle() { sync; sleep 1; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One timed step: wall seconds on stdout; "$@" is the command.
timed() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" || { echo "failed: $*" >&2; return 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}'
}

lean() {
  rm -rf out
  $pin "$zembar" --classic --lean -q --memory "$memory" -o out bench.txt
}
count_words() { $pin "$word_count" bench.txt wc.out; }
pipeline() {
  LC_ALL=C $pin tr -cs 'A-Za-z0-9#@&_' '\n' < bench.txt | LC_ALL=C $pin tr 'a-z' 'A-Z' |
    LC_ALL=C $pin sort | LC_ALL=C $pin uniq -c > pipeline.out
}

# Medians of one step.
measure() {
  local i times=""
  for ((i = 0; i < repeat; i++)); do
    settle
    times+="$(timed "$1")"$'\n'
  done
  printf '%s' "$times" | median
}

report() {
  local label=$1
  local l c a
  l=$(measure lean)
  c=$(measure count_words)
  a=$(measure pipeline)
  printf '%-10s lean %7s s   (c) count %7s s   (a) tr|sort|uniq %7s s\n' "$label" "$l" "$c" "$a"
  printf '%-10s lean / (c) = %s (goal <= 1)   (a) / lean = %s (goal >= 10)\n' "" \
    "$(calc "$l / $c")" "$(calc "$a / $l")"
}

printf 'tweets            %d\n' "$count"
printf 'input             %s MB\n' "$(calc "$in_bytes / 1000000")"
printf 'memory budget     %s MB\n' "$memory"

pin=""
report "all cores"
pin="taskset -c 0,1"
report "two cores"
pin=""

# Peak memory and bytes written, from one more lean run: the counters of a
# shell include those of the children it has waited for.
settle
rm -rf out
wrote=$(bash -c '"$1" --classic --lean -q --memory "$2" -o out bench.txt 2>/dev/null >/dev/null
                 awk "/^wchar/ {print \$2}" /proc/$$/io' _ "$zembar" "$memory")
/usr/bin/time -f '%M' -o peak.log "$zembar" --classic --lean -q --memory "$memory" -o out bench.txt
peak_kb=$(tail -n 1 peak.log)
out_bytes=$(find out -type f -printf '%s\n' | awk '{s += $1} END {printf "%.0f\n", s}')
printf 'peak memory       %s MB (budget + 64 MB = %s MB)\n' "$(calc "$peak_kb / 1024")" \
  "$((memory + 64))"
printf 'bytes written     %s MB (results %s MB; the rest spill runs)\n' \
  "$(calc "$wrote / 1000000")" "$(calc "$out_bytes / 1000000")"
printf 'left in output    %s\n' "$(cd out && ls | tr '\n' ' ')"
