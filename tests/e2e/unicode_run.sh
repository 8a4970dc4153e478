#!/bin/bash
# The --unicode run on tweets in a dozen scripts with emoji, entities,
# links, over-long lines and bytes that are not UTF-8: the expected words
# and categories, the EMOJI column and emoji files, the code-page files,
# every value whole UTF-8 (the tables read by python3-dbfread with
# encoding='utf-8', the comma-delimited text by Python's csv module, and
# by ogrinfo through the .cpg file when GDAL is installed); and the
# classic run on the same file: the ASCII rules, the same bytes as a
# dialogue run, no emoji files, no code-page files.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "${ZB_KEEP:-}" ] && trap - EXIT && echo "work: $work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$bin" -V | grep -q '^Unicode word rules: ICU'; then
  # A build without ICU refuses the option with one line and status 2.
  (cd "$work" && printf 'x\n' > in.txt && "$bin" -u in.txt > out 2> err; echo $? > st)
  [ "$(cat "$work/st")" = 2 ] || fail "no-ICU build: status $(cat "$work/st")"
  [ "$(wc -l < "$work/err")" = 1 ] || fail "no-ICU build: $(cat "$work/err")"
  echo "SKIP: built without ICU"
  [ $failures -eq 0 ] && echo "1 passed, 0 failed" && exit 0
  exit 1
fi

# The fixture, then lines the cuts fall into and lines with bad bytes.
/usr/bin/python3 - "$src/tests/e2e/unicode_tweets.txt" "$work/in.txt" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().replace(b"\r\n", b"\n").split(b"\n")[:-1]
text.insert(0, b"\xef\xbb\xbf" + text.pop(0))          # a byte-order mark first
lines = text + [
    b"cut " + b"a" * 1355 + "é tail".encode(),          # é across the 1360th byte
    b"x " + b"b" * 1357 + "東".encode() + b" tail",     # 東 across it
    "Ж".encode() * 60 + b" " + "क".encode() * 40 + b" " + "\U00010330".encode() * 30,
    b"http://y/" + "é".encode() * 60,                   # a link text of 129 bytes
    b"bad\xff bytes \xc3( here",
    b"more \x80\x80 bad",
]
open(sys.argv[2], "wb").write(b"\r\n".join(lines) + b"\r\n")
PY
printf 'и\r\nstraße\r\nTHE\r\nçok\r\n' > "$work/stopword.txt"

mkdir "$work/u"
(cd "$work" && timeout 120 "$bin" --classic --unicode -s stopword.txt -o u in.txt > u.out 2> u.err; echo $? > u.st)
[ "$(cat "$work/u.st")" = 0 ] || fail "unicode run: status $(cat "$work/u.st") $(cat "$work/u.err")"
grep -q '^2 lines held bytes that are not UTF-8$' "$work/u.err" || fail "summary: $(cat "$work/u.err")"
grep -q ' emoji$' "$work/u.err" || fail "summary names no emoji: $(cat "$work/u.err")"

cd "$work/u"
for t in words stopword lotisk temp hashtag atsign a_sand emoji word http; do
  [ -f $t.dbf ] || fail "$t.dbf missing"
  [ "$(cat $t.cpg 2>/dev/null)" = "UTF-8" ] || fail "$t.cpg"
done
for f in *.dbf; do
  [ "$(od -An -tx1 -j29 -N1 "$f" | tr -d ' ')" = "00" ] || fail "$f: language byte"
done

/usr/bin/python3 - <<'PY' || fail "unicode tables"
import csv, io
from dbfread import DBF

def rows(name):
    return list(DBF(name, encoding="utf-8", char_decode_errors="strict"))

fields = ["NR", "ALLWORDS", "WORD", "ATSIGN", "HASHTAG", "A_SAND", "EMOJI", "HTTP"]
assert DBF("lotisk.dbf", encoding="utf-8").field_names == fields
assert DBF("words.dbf", encoding="utf-8").field_names == ["NR"] + fields[1:]
lot = rows("lotisk.dbf")
raw = open("lotisk.txt", "rb").read().rstrip(b"\x1a").decode("utf-8", "strict")
txt = list(csv.reader(io.StringIO(raw, newline="")))
assert len(txt) == len(lot), (len(txt), len(lot))
for r, t in zip(lot, txt):
    assert [str(r["NR"])] + [r[k] for k in fields[1:]] == t, (r, t)
count = {r["ALLWORDS"]: r["NR"] for r in lot}
cat = {}
for r in lot:
    for c in ("WORD", "ATSIGN", "HASHTAG", "A_SAND", "EMOJI", "HTTP"):
        if r[c]:
            cat[r["ALLWORDS"]] = c
want = {
    "#МОСКВА": (3, "HASHTAG"), "@НАВАЛЬНЫЙ": (1, "ATSIGN"), "ПРИВЕТ": (2, "WORD"),
    "GÜZEL": (2, "WORD"), "SÃO": (1, "WORD"), "ÜBER": (2, "WORD"), "İSTANBUL": (1, "WORD"),
    "FUSS": (1, "WORD"), "GROSS": (1, "WORD"), "CAFÉ": (2, "WORD"), "DÉJÀ": (1, "WORD"),
    "#TÜRKIYE": (1, "HASHTAG"), "#ΕΛΛΆΔΑ": (1, "HASHTAG"), "@ישראל": (1, "ATSIGN"),
    "#東京": (1, "HASHTAG"), "東京タワー": (1, "WORD"), "北京": (1, "WORD"),
    "#北京": (1, "HASHTAG"), "ไทย": (1, "WORD"), "ภาษา": (1, "WORD"),
    "😂": (4, "EMOJI"), "👍🏽": (1, "EMOJI"), "🇫🇷": (2, "EMOJI"), "🇩🇪": (1, "EMOJI"),
    "👨‍👩‍👧": (1, "EMOJI"), "#️⃣": (1, "EMOJI"), "1️⃣": (1, "EMOJI"), "❤️": (2, "EMOJI"),
    "☺️": (1, "EMOJI"), "🙏": (1, "EMOJI"), "DONT": (1, "WORD"), "USA": (1, "WORD"),
    "&AMP": (1, "A_SAND"), "YES": (1, "WORD"), "٠": (1, "WORD"), "0": (1, "WORD"),
    "HTTPXÄÄ": (1, "HTTP"), "BAD": (2, "WORD"),
    "HERE": (1, "WORD"),
}
for w, (n, c) in want.items():
    assert count.get(w) == n, (w, count.get(w), n)
    assert cat.get(w) == c, (w, cat.get(w), c)
# Stop words, compared after the same cleaning; numbers of every script.
# Past the 1360 bytes of the line nothing counts.
for gone in ("И", "STRASSE", "THE", "ÇOK", "2024", "007", "١٢٣", "✌", "#", "OK", "TAIL"):
    assert gone not in count, gone
links = {r["ALLWORDS"]: r["HTTP"] for r in lot if r["HTTP"]}
assert links["HTTPSПРИМЕРРФПУТЬЕЩЕ"] == "https://пример.рф/путь", links
assert links["HTTPTCOABCX"] == "http://t.co/abc", links
# Cuts: 100 bytes at most, whole characters.
y = [r for r in lot if r["ALLWORDS"].startswith("HTTPYÉ")][0]
assert y["HTTP"] == "http://y/" + "é" * 45, y["HTTP"]
assert "Ж" * 50 in count and "क" * 33 in count and "\U00010330" * 25 in count
assert "A" * 100 in count and "B" * 100 in count
assert "CUT" in count and "X" in count
# Emoji: the category files hold them with their counts.
for name in ("hashtag", "atsign", "a_sand", "emoji", "word", "http"):
    tab = rows(name + ".dbf")
    lines = open(name + ".txt", "rb").read().rstrip(b"\x1a").split(b"\r\n")[:-1]
    assert len(tab) == len(lines), name
    for r, line in zip(tab, lines):
        assert len(line) == 110, (name, line)
        assert line[:100].decode("utf-8", "strict").rstrip() == r[name.upper()], (name, line)
        assert int(line[100:]) == r["NR"]
    assert [(r[name.upper()], r["NR"]) for r in tab] == \
           [(r[name.upper()], r["NR"]) for r in lot if r[name.upper()]], name
# Ties ordered by the bytes of the word.
for a, b in zip(lot, lot[1:]):
    assert a["NR"] > b["NR"] or (a["NR"] == b["NR"] and
                                 a["ALLWORDS"].encode() < b["ALLWORDS"].encode()), (a, b)
# The work tables decode as well.
for name in ("words.dbf", "stopword.dbf", "temp.dbf"):
    rows(name)
PY

if command -v ogrinfo > /dev/null; then
  # GDAL takes the encoding from the .cpg file: no option given.
  for t in lotisk emoji words; do
    ogrinfo -ro -al -mdd all $t.dbf > ../ogr.out 2> ../ogr.err || fail "ogrinfo $t: $(cat ../ogr.err)"
    grep -q "SOURCE_ENCODING=UTF-8" ../ogr.out || fail "ogrinfo took no encoding from $t.cpg"
  done
  ogrinfo -ro -al -q lotisk.dbf > ../ogr.out 2>&1
  grep -q 'ALLWORDS (String) = #МОСКВА' ../ogr.out || fail "ogrinfo did not read #МОСКВА"
  grep -q 'EMOJI (String) = 😂' ../ogr.out || fail "ogrinfo did not read the emoji"
else
  echo "SKIP: ogrinfo (gdal-bin) missing: the .cpg file is not read by GDAL here"
fi

# The classic run on the same file: the ASCII rules, byte for byte what
# the dialogue run writes, no emoji files and no code-page files; in the
# folder of the Unicode run it takes away the code-page files of the
# tables it rewrites.
mkdir "$work/d" "$work/dialogue"
cp "$work/in.txt" "$work/stopword.txt" "$work/dialogue/"
(cd "$work/dialogue" && printf '\nin\n' | timeout 120 "$bin" > /dev/null 2>&1) || fail "dialogue run"
(cd "$work" && timeout 120 "$bin" --classic -q -s stopword.txt -o d in.txt) || fail "default run"
for f in "$work/dialogue"/*; do
  b=$(basename "$f")
  case $b in in.txt|stopword.txt) continue ;; esac
  cmp -s "$f" "$work/d/$b" || fail "default run: $b differs from the dialogue run"
done
[ -z "$(cd "$work/d" && ls | grep -E '\.cpg$|^emoji')" ] || fail "default run: $(ls "$work/d")"
grep -q '^11,"#",' "$work/d/lotisk.txt" || fail "default run: the ASCII rules give # for non-Latin tags"
(cd "$work" && timeout 120 "$bin" --classic -q -s stopword.txt -o u in.txt) || fail "default run over the Unicode results"
left=$(cd "$work/u" && ls *.cpg | tr '\n' ' ')
[ "$left" = "emoji.cpg " ] || fail "code-page files left: $left"

cd /
[ $failures -eq 0 ] && echo "1 passed, 0 failed" && exit 0
echo "0 passed, 1 failed"
exit 1
