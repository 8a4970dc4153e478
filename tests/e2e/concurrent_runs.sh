#!/bin/bash
# Two runs in one directory at once: a second run started during each phase
# of a first one is refused without touching a file, and the first run's
# files equal those of a clean run.  See tests/fault/concurrent_runs.py.
# $1: the zembar binary, $2: the source directory.
set -u
exec /usr/bin/python3 "$(readlink -f "$2")/tests/fault/concurrent_runs.py" "$(readlink -f "$1")" "$(readlink -f "$2")"
