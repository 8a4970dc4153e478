#!/bin/bash
# lotisk.csv is UTF-8 whatever the input: a link text cut at its 100 bytes
# inside a character (the classic rules cut bytes) ends before that
# character in the CSV, which Python's csv module then reads strictly as
# UTF-8, in the full and the lean run alike; lotisk.dbf keeps the bytes.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-csv8.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1
python3 -c 'import sys; sys.stdout.buffer.write(("see http://x" + "\u3042" * 40 + "\r\nlatin http://caf\xe9\r\n").encode("utf-8").replace(b"caf\xc3\xa9", b"caf\xe9"))' > in.txt
for run in full lean; do
  extra=""
  [ "$run" = lean ] && extra="--lean"
  mkdir "$run"
  # shellcheck disable=SC2086
  timeout 60 "$bin" --classic -q --csv $extra -o "$run" in.txt || fail "$run: status $?"
  python3 - "$run" <<'PY' || fail "$run: lotisk.csv"
import csv, sys
d = sys.argv[1]
rows = list(csv.reader(open(d + "/lotisk.csv", newline="", encoding="utf-8-sig", errors="strict")))
links = sorted(r[6] for r in rows[1:] if r[2] == "http")
want = sorted(["http://x" + "\u3042" * 30, "http://caf"])
assert links == want, links
raw = open(d + "/lotisk.dbf", "rb").read()
assert ("http://x" + "\u3042" * 30).encode() + b"\xe3\x81" in raw, "the table lost its bytes"
PY
done
echo "$failures failed"
[ "$failures" -eq 0 ]
