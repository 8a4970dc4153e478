#!/bin/bash
# Runs every fuzz target of a ZB_FUZZ build for a bounded time.
#
#   tests/fuzz/run_fuzz.sh BUILD_DIR SECONDS [TARGET...]
#
# Targets run side by side, one per processor (FUZZ_JOBS=n sets how many).
#
# Each target starts from its seed corpus (corpus/<target>/) and its
# regression inputs (regress/<target>/); what it learns goes to a work
# corpus under BUILD_DIR/fuzz-work/, never into the source tree.  A crash,
# a failed check, a leak, a time-out or a memory blow-up is saved as
# BUILD_DIR/fuzz-work/<target>/crash-... (or leak-, timeout-, oom-) and
# makes the script fail.  Copy such a file into regress/<target>/ once the
# fault is mended, so that every later run replays it.
set -u
build=${1:?usage: run_fuzz.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: run_fuzz.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$here"/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("${name#fuzz_}")
  done
fi

# Largest input per target: a line a little past the field width, a text
# file of several long lines, a table file with a wide record.
max_len() {
  case "$1" in
    words|unicode_words) echo 1600 ;;
    sdf_import) echo 12000 ;;
    dbf_open) echo 70000 ;;
    run) echo 8192 ;;
    ntx_ops) echo 4096 ;;
    *) echo 4096 ;;
  esac
}

# One target: its fuzzing, then a verdict line in its work folder.
fuzz_one() {
  local t=$1
  local bin="$build/tests/fuzz/fuzz_$t"
  local work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus" "$here/corpus/$t" "$here/regress/$t"
  rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$work/verdict.txt"
  if [ ! -x "$bin" ]; then
    echo "fuzz $t: no program $bin" >"$work/verdict.txt"
    return
  fi
  local log="$work/log.txt"
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$here/corpus/$t" "$here/regress/$t" >"$log" 2>&1
  local status=$?
  local runs found
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  found=$(ls "$work" | grep -E '^(crash|leak|timeout|oom)-' | head -1)
  if [ $status -ne 0 ] || [ -n "$found" ]; then
    {
      echo "fuzz $t: FAILED after ${runs:-?} runs (exit $status) ${found:+input $work/$found}"
      grep -E 'FUZZ CHECK FAILED|ERROR:|SUMMARY:' -A3 "$log" | head -20
    } >"$work/verdict.txt"
  else
    echo "fuzz $t: ok, ${runs:-?} runs in ${seconds} s" >"$work/verdict.txt"
  fi
}

# Each target runs on one core for its time, so as many run side by side
# as there are processors (FUZZ_JOBS overrides).
jobs=${FUZZ_JOBS:-$(nproc)}
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
wait

passed=0
failed=0
for t in "${targets[@]}"; do
  verdict="$build/fuzz-work/$t/verdict.txt"
  if [ -f "$verdict" ]; then cat "$verdict"; else echo "fuzz $t: FAILED (no verdict)"; fi
  if grep -q ': ok,' "$verdict" 2>/dev/null; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
