#!/bin/bash
# Runs the program on the bundled sample as a user would (answers through a
# pipe) and checks the files it leaves: the set of files, the layout of the
# texts, and the tables read by an independent reader agreeing with them.
# $1: the zembar binary, $2: the source directory.
set -euo pipefail
zembar=$1
src=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-sample.XXXXXX")
trap 'rm -rf "$work" "$work.err"' EXIT
cd "$work"
cp "$src/examples/tweets.txt" "$src/examples/stopword.txt" .
sum_before=$(cat tweets.txt stopword.txt | md5sum)

fail() { echo "FAIL: $*" >&2; exit 1; }

printf '\ntweets\n' | timeout 120 "$zembar" > /dev/null 2> "$work.err" ||
  { cat "$work.err" >&2; fail "exit status"; }

[ "$(cat tweets.txt stopword.txt | md5sum)" = "$sum_before" ] || fail "user files changed"

want="a_sand.dbf a_sand.txt atsign.dbf atsign.txt freq.ntx freq2.ntx hashtag.dbf hashtag.txt
http.dbf http.txt lotisk.dbf lotisk.ntx lotisk.txt nr.ntx stopw.txt stopword.dbf stopword.txt
t.txt temp.dbf tweets.txt word.dbf word.ntx word.txt words.dbf"
have=$(ls | sort | tr '\n' ' ')
[ "$(echo $want | tr ' ' '\n' | sort | tr '\n' ' ')" = "$have" ] || fail "files: $have"

# Fixed-width texts: 110 characters and CR LF per line, one 0x1A at the end.
for f in hashtag atsign a_sand word http; do
  size=$(stat -c %s $f.txt)
  [ "$size" -eq 0 ] && continue
  [ $(( (size - 1) % 112 )) -eq 0 ] || fail "$f.txt size $size"
  [ "$(tail -c 1 $f.txt | od -An -tx1 | tr -d ' ')" = "1a" ] || fail "$f.txt end marker"
done

# The tables, read by an independent reader, agree with the texts.
/usr/bin/python3 - <<'PY' || fail "tables and texts disagree"
import sys
from dbfread import DBF

def rows(name):
    return list(DBF(name, encoding="latin-1"))

lot = rows("lotisk.dbf")
lines = open("lotisk.txt", "rb").read().rstrip(b"\x1a").split(b"\r\n")[:-1]
assert len(lot) == len(lines), (len(lot), len(lines))
for r, line in zip(lot, lines):
    cols = [str(r["NR"])] + ['"%s"' % r[k] for k in
                             ("ALLWORDS", "WORD", "ATSIGN", "HASHTAG", "A_SAND", "HTTP")]
    assert ",".join(cols).encode("latin-1") == line, (cols, line)
counts = [r["NR"] for r in lot]
assert counts == sorted(counts, reverse=True)
for cat in ("hashtag", "atsign", "a_sand", "word", "http"):
    tab = rows(cat + ".dbf")
    txt = open(cat + ".txt", "rb").read().rstrip(b"\x1a").split(b"\r\n")[:-1]
    assert len(tab) == len(txt), cat
    for r, line in zip(tab, txt):
        assert line[:100].rstrip().decode("latin-1") == r[cat.upper()], (cat, line)
        assert int(line[100:]) == r["NR"], (cat, line)
    want = [(r[cat.upper()], r["NR"]) for r in lot if r[cat.upper()].strip()]
    assert want == [(r[cat.upper()], r["NR"]) for r in tab], cat
words = rows("words.dbf")
assert sum(counts) <= len(words)
PY
echo "1 passed, 0 failed"
