#!/bin/bash
# Runs the whole program on generated tweets and sets its figures beside
# two yardsticks measured in the same run on the same machine:
#   (a) a tr | sort | uniq -c pipeline counting the upper-cased words;
#   (b) writing as many bytes as the run writes with large sequential
#       writes (dd bs=1M, flushed to disk like the run's files).
#
# Every step starts on a settled disk (sync and a pause before it); with
# REPEAT=N each is run N times and the median is shown.
#
# Usage: [REPEAT=3] bench/run_bench.sh [TWEETS]   (default 100000; try 1000000)
# The program is taken from $ZEMBAR, else build/zembar under the source.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
count=${1:-100000}
zembar=${ZEMBAR:-$root/build/zembar}
[ -x "$zembar" ] || { echo "no program at $zembar (build first, or set ZEMBAR)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "generating $count tweets (seed 1)..."
/usr/bin/python3 "$here/gen_tweets.py" "$count" 1 > bench.txt
cp "$root/examples/stopword.txt" stopword.txt
in_bytes=$(stat -c %s bench.txt)

repeat=${REPEAT:-1}
now() { date +%s.%N; }
settle() { sync; sleep 2; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b - a}'; }
calc() { awk "BEGIN {printf \"%.2f\", $1}"; }

# The run.
run_times=""
for _ in $(seq "$repeat"); do
  find . -maxdepth 1 -type f ! -name bench.txt ! -name stopword.txt -delete
  settle
  t0=$(now)
  printf '\nbench\n' | /usr/bin/time -v -o time.log "$zembar" > /dev/null
  t1=$(now)
  run_times="$run_times $(secs "$t0" "$t1")"
  peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' time.log)
  rm -f time.log
done
run_s=$(echo $run_times | tr ' ' '\n' | median)
out_bytes=$(find . -maxdepth 1 -type f ! -name bench.txt ! -name stopword.txt -printf '%s\n' |
            awk '{s += $1} END {printf "%.0f\n", s}')
rows=$(( ($(stat -c %s lotisk.dbf) - 259) / 611 ))
words=$(( ($(stat -c %s words.dbf) - 259) / 611 ))

# (a) the shell pipeline.
pipe_times=""
for _ in $(seq "$repeat"); do
  settle
  t0=$(now)
  LC_ALL=C tr -cs 'A-Za-z0-9#@&_' '\n' < bench.txt | LC_ALL=C tr 'a-z' 'A-Z' |
    LC_ALL=C sort | LC_ALL=C uniq -c > pipeline.out
  t1=$(now)
  pipe_times="$pipe_times $(secs "$t0" "$t1")"
  rm -f pipeline.out
done
pipe_s=$(echo $pipe_times | tr ' ' '\n' | median)

# (b) the same number of bytes in large sequential writes.
mb=$(( (out_bytes + 1048575) / 1048576 ))
dd_times=""
for _ in $(seq "$repeat"); do
  settle
  t0=$(now)
  dd if=/dev/zero of=dd.out bs=1M count="$mb" conv=fsync status=none
  t1=$(now)
  dd_times="$dd_times $(secs "$t0" "$t1")"
  rm -f dd.out
done
dd_s=$(echo $dd_times | tr ' ' '\n' | median)

printf 'tweets            %d\n' "$count"
printf 'input             %s MB\n' "$(calc "$in_bytes / 1000000")"
printf 'word rows         %d\n' "$words"
printf 'distinct words    %d (after stop words)\n' "$rows"
printf 'bytes written     %s MB in all files\n' "$(calc "$out_bytes / 1000000")"
printf 'wall time         %s s   (runs:%s)\n' "$run_s" "$run_times"
printf 'input rate        %s MB/s\n' "$(calc "$in_bytes / 1000000 / $run_s")"
printf 'peak memory       %s MB\n' "$(calc "$peak_kb / 1024")"
printf '(a) tr|sort|uniq  %s s   run / (a) = %s  (goal <= 3)\n' "$pipe_s" \
  "$(calc "$run_s / $pipe_s")"
printf '(b) dd bs=1M      %s s   run / (b) = %s  (goal <= 2)   (runs:%s)\n' "$dd_s" \
  "$(calc "$run_s / $dd_s")" "$dd_times"
