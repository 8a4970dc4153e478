#!/bin/bash
# Fault injection with every error box answered: Retry (the fault is gone
# by then, so the run must end exactly as a clean run does), then Default
# (the failed step gives up and the run goes on; no crash, no hang, inputs
# unchanged, tables consistent).  See tests/fault/fault_inject.py.
# $1: the zembar binary (zembar_fault is built beside it), $2: the source
# directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
fault_bin=$(dirname "$bin")/tests/fault/zembar_fault
if [ ! -x "$fault_bin" ]; then
  echo "FAIL: $fault_bin is not built"
  exit 1
fi
driver=("/usr/bin/python3" "$src/tests/fault/fault_inject.py" "$fault_bin" "$src/tests/fault/fixture" --jobs 2)
status=0
"${driver[@]}" --answer retry || status=1
"${driver[@]}" --answer default || status=1
exit "$status"
