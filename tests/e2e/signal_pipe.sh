#!/bin/bash
# SIGHUP, SIGTERM and SIGINT in every phase of a run with piped answers end
# it with the cancel report and exit status 0, tables closed and
# consistent; SIGKILL in every phase leaves files that the next run
# replaces, so that its files equal a clean run's.  See
# tests/fault/signal_runs.py.
# $1: the zembar binary, $2: the source directory.
set -u
exec /usr/bin/python3 "$(readlink -f "$2")/tests/fault/signal_runs.py" "$(readlink -f "$1")" "$(readlink -f "$2")"
