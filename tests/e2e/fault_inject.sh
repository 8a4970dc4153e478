#!/bin/bash
# Fault injection over the complete program: one run per reachable call of
# the file layer (every open, create, read, write, truncate, sync, close,
# unlink and lock of a clean run), each failing once with ENOSPC, EACCES,
# EIO or EWOULDBLOCK, and every read and write once more with a short
# count; then, for a disk that fills and stays full, every write from each
# point on failing with ENOSPC.  tests/fault/fault_inject.py states the
# promises checked.
# $1: the zembar binary (zembar_fault is built beside it), $2: the source
# directory.  For every errno at every point, run the driver with --full.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
fault_bin=$(dirname "$bin")/tests/fault/zembar_fault
if [ ! -x "$fault_bin" ]; then
  echo "FAIL: $fault_bin is not built"
  exit 1
fi
driver=("/usr/bin/python3" "$src/tests/fault/fault_inject.py" "$fault_bin" "$src/tests/fault/fixture" --jobs 2)
"${driver[@]}" || status=1
# A disk that fills at each write and stays full.
"${driver[@]}" --sticky || status=1
exit "${status:-0}"
