#!/bin/bash
# Runs the whole program on generated tweets and sets its figures beside
# two yardsticks measured in the same run on the same machine:
#   (a) a tr | sort | uniq -c pipeline counting the upper-cased words;
#   (b) writing as many bytes as the run writes with large sequential
#       writes (dd bs=1M, flushed to disk like the run's files).
# It also times the command-line run on the same input, measures the cost
# of its progress line (processor time of runs on a terminal made by
# script(1), with and without --quiet, the fastest of BENCH_REPEAT, default
# 5, each), and samples the disk space the run takes while it works.
#
# Usage: bench/run_bench.sh [TWEETS]      (default 100000; try 1000000)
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

now() { date +%s.%N; }
# Every timed step starts on a settled disk: the data written before it
# flushed, and a pause.
settle() { sync; sleep 2; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b - a}'; }
calc() { awk "BEGIN {printf \"%.2f\", $1}"; }

# Bytes in the folder (the run's files and the inputs), every 0.1 s into
# $1 until the file $2 exists; the largest figure is the peak.
sample_disk() {
  local peak=0 now
  while [ ! -e "$2" ]; do
    now=$(du -sb --apparent-size . 2>/dev/null | cut -f1)
    [ "${now:-0}" -gt "$peak" ] && peak=$now
    sleep 0.1
  done
  echo "$peak" > "$1"
}

# The run.  Each timed run starts with the written data of the one before
# flushed, so that none pays for another's writes.
settle
sample_disk disk.peak run.done &
sampler=$!
t0=$(now)
printf '\nbench\n' | /usr/bin/time -v -o time.log "$zembar" > /dev/null
t1=$(now)
touch run.done
wait "$sampler"
run_s=$(secs "$t0" "$t1")
peak_disk=$(( $(cat disk.peak) - in_bytes - $(stat -c %s stopword.txt) ))
rm -f disk.peak run.done
peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' time.log)
rm -f time.log
out_bytes=$(find . -maxdepth 1 -type f ! -name bench.txt ! -name stopword.txt -printf '%s\n' |
            awk '{s += $1} END {printf "%.0f\n", s}')
rows=$(( ($(stat -c %s lotisk.dbf) - 259) / 611 ))
words=$(( ($(stat -c %s words.dbf) - 259) / 611 ))

# The command-line run, into its own folder, with the same stop words.
mkdir cli
sync
t0=$(now)
"$zembar" --classic -q -s stopword.txt -o cli bench.txt
t1=$(now)
cli_s=$(secs "$t0" "$t1")
rm -rf cli

# The progress line: the same run on a terminal, shown and not shown.
# script(1) gives the run a terminal.  The figure compared is the run's
# processor time (user + system), the fastest of the repeats: wall time on
# a shared disk varies by more than the line could cost.
repeat=${BENCH_REPEAT:-5}
on_tty() {
  rm -rf tty
  mkdir tty
  script -qec "/usr/bin/time -f '%U %S' -o cpu.log '$zembar' --classic $1 -s stopword.txt -o tty bench.txt" \
    /dev/null > tty.log
  awk '{printf "%.2f\n", $1 + $2}' cpu.log
}
shown_s=999999
hidden_s=999999
for _ in $(seq "$repeat"); do
  t=$(on_tty "")
  redraws=$(tr -cd '\r' < tty.log | wc -c)
  shown_s=$(awk -v a="$shown_s" -v b="$t" 'BEGIN {print (b < a ? b : a)}')
  t=$(on_tty -q)
  hidden_s=$(awk -v a="$hidden_s" -v b="$t" 'BEGIN {print (b < a ? b : a)}')
done
rm -rf tty tty.log cpu.log

# (a) the shell pipeline.
settle
t0=$(now)
LC_ALL=C tr -cs 'A-Za-z0-9#@&_' '\n' < bench.txt | LC_ALL=C tr 'a-z' 'A-Z' |
  LC_ALL=C sort | LC_ALL=C uniq -c > pipeline.out
t1=$(now)
pipe_s=$(secs "$t0" "$t1")
rm -f pipeline.out

# (b) the same number of bytes in large sequential writes.
mb=$(( (out_bytes + 1048575) / 1048576 ))
settle
t0=$(now)
dd if=/dev/zero of=dd.out bs=1M count="$mb" conv=fsync status=none
t1=$(now)
dd_s=$(secs "$t0" "$t1")
rm -f dd.out

printf 'tweets            %d\n' "$count"
printf 'input             %s MB\n' "$(calc "$in_bytes / 1000000")"
printf 'word rows         %d\n' "$words"
printf 'distinct words    %d (after stop words)\n' "$rows"
printf 'bytes written     %s MB in all files\n' "$(calc "$out_bytes / 1000000")"
printf 'wall time         %s s\n' "$run_s"
printf 'command line      %s s (-q, same input and stop words)\n' "$cli_s"
printf 'progress line     %s s CPU shown, %s s not shown (best of %d on a terminal, %d redraws): %s %%, within the spread of runs\n' \
  "$shown_s" "$hidden_s" "$repeat" "$redraws" "$(calc "($shown_s - $hidden_s) * 100 / $hidden_s")"
[ -x "$root/build/bench/progress_bench" ] && "$root/build/bench/progress_bench" | sed -n '$p' |
  sed 's/^line cost      /progress bound   /'
printf 'peak disk use     %s MB while running (%s times the input)\n' \
  "$(calc "$peak_disk / 1000000")" "$(calc "$peak_disk / $in_bytes")"
printf 'input rate        %s MB/s\n' "$(calc "$in_bytes / 1000000 / $run_s")"
printf 'peak memory       %s MB\n' "$(calc "$peak_kb / 1024")"
printf '(a) tr|sort|uniq  %s s   run / (a) = %s  (goal <= 3)\n' "$pipe_s" \
  "$(calc "$run_s / $pipe_s")"
printf '(b) dd bs=1M      %s s   run / (b) = %s  (goal <= 2)\n' "$dd_s" \
  "$(calc "$run_s / $dd_s")"
