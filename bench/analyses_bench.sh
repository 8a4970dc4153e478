#!/bin/bash
# The analyses' cost in the lean run: the plain lean run against the same
# run with the analyses, on the same generated posts, each step on a
# settled disk (sync and a pause), medians of REPEAT runs, with the peak
# memory (/usr/bin/time) of each.  The goal: the analyses add at most 60 %
# to the time, and the peak stays within --memory plus the fixed overhead
# (the program, its threads' stacks and buffers).
#
# Usage: bench/analyses_bench.sh [POSTS] [MEMORY_MB]  (defaults 1000000, 256)
# Environment: ZEMBAR (default build/zembar), REPEAT (default 3), INPUT (an
# existing input instead of the generated posts: Twitter API v2 pages with
# times over a year and seven languages, from gen_posts.py), ANALYSES (the
# options, default "--by day --by lang --network hashtags --ngrams 2";
# plain text has no times nor languages: leave out the --by there).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
count=${1:-1000000}
memory=${2:-256}
zembar=$(readlink -f "${ZEMBAR:-$root/build/zembar}")
repeat=${REPEAT:-3}
read -r -a analyses <<< "${ANALYSES:---by day --by lang --network hashtags --ngrams 2}"
[ -x "$zembar" ] || { echo "no program at $zembar (build first, or set ZEMBAR)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-analyses-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ -n "${INPUT:-}" ]; then
  ln -s "$(readlink -f "$INPUT")" bench.in
else
  echo "generating $count posts (seed 1)..."
  /usr/bin/python3 "$here/gen_posts.py" "$count" 1 .
  mv v2.jsonl bench.in
  rm -f posts.txt v1.jsonl
fi

settle() { sync; sleep 1; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One run: "seconds peak_kB" on stdout.
run() {
  rm -rf out
  /usr/bin/time -f "%e %M" -o time.txt "$zembar" --lean -q --memory "$memory" -o out "$@" bench.in
  cat time.txt
}

declare -A secs peak
for step in plain analyses; do
  : > "$step.times"
  for _ in $(seq "$repeat"); do
    settle
    if [ "$step" = plain ]; then run >> "$step.times"; else run "${analyses[@]}" >> "$step.times"; fi
  done
  secs[$step]=$(cut -d' ' -f1 "$step.times" | median)
  peak[$step]=$(cut -d' ' -f2 "$step.times" | sort -g | tail -1)
done
ls out > files.txt

echo "posts: $count ($(stat -L -c %s bench.in) bytes), --memory $memory, $(nproc) cores"
echo "analyses: ${analyses[*]}"
printf '%-10s %8s s  peak %8s kB\n' plain "${secs[plain]}" "${peak[plain]}"
printf '%-10s %8s s  peak %8s kB\n' analyses "${secs[analyses]}" "${peak[analyses]}"
awk -v a="${secs[plain]}" -v b="${secs[analyses]}" \
  'BEGIN {printf "added time: %.0f %% (goal: at most 60 %%)\n", (b / a - 1) * 100}'
awk -v m="$memory" -v p="${peak[analyses]}" \
  'BEGIN {printf "peak with the analyses: %.0f MB for --memory %d\n", p / 1024, m}'
echo "files: $(tr '\n' ' ' < files.txt)"
