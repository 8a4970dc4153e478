#!/bin/bash
# The engine's test programs built for Windows, each run once under wine
# (one wine server for all).  Exits 77 (skipped) without wine or without
# the programs.  $1: the Windows test build, $2: the source directory, $3:
# a directory that may keep the wine prefix between runs.
set -u
build=$(readlink -f "$1")
src=$(readlink -f "$2")
keep=$(readlink -f "$3")
if ! ls "$build"/tests/*_test.exe > /dev/null 2>&1; then
  echo "SKIPPED: no Windows test programs in $build/tests (make test-windows builds them)"
  exit 77
fi
. "$src/tests/windows/wine.sh"
wine_setup "$keep"
failures=0
for t in "$build"/tests/*_test.exe; do
  name=$(basename "$t" .exe)
  log=$(mktemp)
  if timeout 300 "$wine" "$t" --gtest_brief=1 > "$log" 2>&1; then
    echo "$name: $(grep -a 'PASSED' "$log" | tr -d '\r' | tail -1)"
  else
    echo "FAIL: $name under wine"
    tr -d '\r' < "$log" | grep -a -E 'FAILED|Failure|error|Expected|Which is|Value of|Actual' | head -40
    failures=$((failures + 1))
  fi
  rm -f "$log"
done
"$wineserver_bin" -k > /dev/null 2>&1 || true
echo "$failures failed"
[ "$failures" -eq 0 ]
