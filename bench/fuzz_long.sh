#!/bin/bash
# Long fuzzing: builds the libFuzzer targets (clang) and runs each for a
# longer time than the test run does.
#
#   bench/fuzz_long.sh [SECONDS] [TARGET...]     (default 600 s per target)
#
# The build goes to $FUZZ_BUILD (default build-fuzz under the source).  The
# work corpora under $FUZZ_BUILD/fuzz-work/ are kept between runs, so a
# later run goes on from what an earlier one found.  A fault is saved there
# as crash-..., leak-..., timeout-... or oom-... and the script fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-600}
shift || true
build=${FUZZ_BUILD:-$root/build-fuzz}
(cd "$root" && cmake --preset fuzz -B "$build" > /dev/null)
cmake --build "$build" -j"${JOBS:-4}" --target fuzz_all
exec bash "$root/tests/fuzz/run_fuzz.sh" "$build" "$seconds" "$@"
