#!/bin/bash
# The command line's default, the tweet rules in the lean run, on posts in
# a dozen scripts with tags, mentions, cashtags, links, references, emoji
# and a post longer than the line field: the expected words under their
# categories in lotisk.csv (read by Python's csv module) and in lotisk.dbf
# (python3-dbfread, UTF-8, the CASHTAG column after A_SAND and before
# EMOJI), the cashtag and emoji files, the code-page files, no work file;
# --case, --keep-rt-word and --drop-numbers; the full run on the same
# file, which says how many lines it cut.  A build without ICU falls back
# to the classic rules with one line.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"

cp "$src/tests/e2e/unicode_tweets.txt" in.txt
{
  printf 'RT @Bob: $AAPL up 3.5%% &amp; $tsla, ($GOOG) https://t.co/AbC www.Example.com/P?q=1.\r\n'
  printf '#tag1#tag2 rain,rain e-mail me@example.com @aliceìnheiro ＃タグ ✌🏻 1,000 ١٢٣\r\n'
  printf 'long '
  head -c 2000 /dev/zero | tr '\0' 'x'
  printf ' lastword\r\n'
} >> in.txt

if ! "$bin" -V | grep -q '^Unicode word rules: ICU'; then
  "$bin" -q -o fallback in.txt 2> fallback.err || fail "no-ICU build: status $?"
  grep -q '^zembar: the tweet rules need ICU' fallback.err || fail "no-ICU build: $(cat fallback.err)"
  echo "SKIP: built without ICU (the fall-back checked)"
  [ $failures -eq 0 ] && echo "1 passed, 0 failed" && exit 0
  exit 1
fi

timeout 120 "$bin" -o lean in.txt 2> lean.err || fail "default run: status $? $(cat lean.err)"
for f in lotisk lotisk.csv report.html cashtag emoji hashtag atsign a_sand word http; do
  case $f in
    *.*) [ -s "lean/$f" ] || fail "no $f" ;;
    *) [ -f "lean/$f.dbf" ] && [ -f "lean/$f.txt" ] || fail "no $f.dbf/.txt"
       [ "$(cat "lean/$f.cpg" 2> /dev/null)" = UTF-8 ] || fail "no $f.cpg" ;;
  esac
done
left=$(cd lean && ls | grep -vE '^(lotisk|cashtag|emoji|hashtag|atsign|a_sand|word|http)\.(dbf|txt|cpg)$|^lotisk\.csv$|^report\.html$')
[ -z "$left" ] || fail "the lean run left: $left"
grep -q ' cashtags$' lean.err || fail "summary names no cashtags: $(cat lean.err)"
grep -q 'longer than' lean.err && fail "the lean run cut a line: $(cat lean.err)"

# Words under their categories, and words that must not be there.
/usr/bin/python3 - lean <<'PY' || fail "default run: lotisk.csv and lotisk.dbf"
import csv, sys
from dbfread import DBF
d = sys.argv[1]
rows = {r[1]: r for r in csv.reader(open(d + "/lotisk.csv", newline="", encoding="utf-8-sig"))}
want = {
    "#МОСКВА": "hashtag", "НАВАЛЬНЫЙ": "word", "ПРИВЕТ": "word", "ÇOK": "word",
    "STRASSE": "word", "#東京": "hashtag", "DON'T": "word", "U.S.A": "word", "IT'S": "word",
    "@BOB": "atsign", "$AAPL": "cashtag", "$TSLA": "cashtag", "https://t.co/AbC": "http",
    "www.Example.com/P?q=1": "http", "https://пример.рф/путь,еще": "http", "TAG1": "word",
    "TAG2": "word", "RAIN": "word", "E": "word", "MAIL": "word", "ALICEÌNHEIRO": "word",
    "#タグ": "hashtag", "✌🏻": "emoji", "😂": "emoji", "👨‍👩‍👧": "emoji", "1,000": "word",
    "١٢٣": "word", "3.5": "word", "LASTWORD": "word", "2024": "word",
}
bad = [w for w, c in want.items() if w not in rows or rows[w][2] != c]
assert not bad, "missing or misfiled: %r" % [(w, rows.get(w)) for w in bad]
absent = ["@НАВАЛЬНЫЙ", "RT", "AMP", "&AMP", "39", "$GOOG", "#TAG1", "ME@EXAMPLE.COM", "@ALICEÌNHEIRO", "#"]
assert not [w for w in absent if w in rows], [w for w in absent if w in rows]
assert rows["RAIN"][3] == "2", rows["RAIN"]
assert rows["https://t.co/AbC"][6].startswith("https://t.co/AbC + www.Example.com/P?q=1")
table = DBF(d + "/lotisk.dbf", encoding="utf-8")
names = table.field_names
assert names.index("A_SAND") + 1 == names.index("CASHTAG") == names.index("EMOJI") - 1, names
recs = {r["ALLWORDS"]: r for r in table}
assert recs["$AAPL"]["CASHTAG"] == "$AAPL" and recs["✌🏻"]["EMOJI"] == "✌🏻"
cash = [l[:100].rstrip() for l in open(d + "/cashtag.txt", encoding="utf-8").read().rstrip("\x1a").splitlines()]
assert "$AAPL" in cash and "$TSLA" in cash, cash
PY

# The tweet rules' choices.
timeout 120 "$bin" -q --case lower --keep-rt-word --drop-numbers --no-csv --no-report -o lower in.txt ||
  fail "--case lower run: status $?"
for w in '"don'"'"'t"' '"#москва"' '"rt"' '"$aapl"' '"https://t.co/AbC"'; do
  grep -q "^[0-9]*,$w," lower/lotisk.txt || fail "--case lower: no $w"
done
for w in '"2024"' '"3.5"' '"1,000"' '"١٢٣"'; do
  grep -q "^[0-9]*,$w," lower/lotisk.txt && fail "--drop-numbers: $w still there"
done
[ -e lower/lotisk.csv ] || [ -e lower/report.html ] && fail "--no-csv --no-report wrote them"

# The full run reads a line's first 1,360 bytes and says so.
timeout 120 "$bin" --full -o full in.txt 2> full.err || fail "full run: status $?"
grep -q '^1 line was longer than the 1,360 bytes of the line field' full.err ||
  fail "full run: no line about the cut: $(cat full.err)"
[ -f full/words.dbf ] || fail "full run: no words.dbf"
grep -q '"LASTWORD"' full/lotisk.txt && fail "full run: the cut line's last word counted"
[ "$(cat full/cashtag.cpg 2> /dev/null)" = UTF-8 ] || fail "full run: no cashtag.cpg"

# The @-names of each post's platform: a Bluesky handle, a Mastodon
# user@domain, and Twitter's name, which stops at its first dot.
{
  printf '%s\n' '{"did":"did:plc:x","kind":"commit","commit":{"operation":"create","collection":"app.bsky.feed.post","rkey":"1","record":{"text":"hi @alice.bsky.social","createdAt":"2024-01-01T00:00:00Z"}}}'
  printf '%s\n' '{"id":"7","content":"<p>hi @bob@example.org</p>","account":{"acct":"me"},"created_at":"2024-01-01T00:00:00Z"}'
  printf '%s\n' '{"id_str":"9","user":{"screen_name":"z"},"text":"hi @dave.example.com","created_at":"Wed Oct 10 20:19:24 +0000 2018"}'
} > platforms.jsonl
rm -rf pl && "$bin" -q -o pl --no-csv --no-report platforms.jsonl 2> pl.err || fail "platforms: $(head -1 pl.err)"
names=$(cut -c1-100 pl/atsign.txt | sed 's/ *$//' | tr -d '\r\032' | grep -v '^$' | sort | tr '\n' ' ')
[ "$names" = "@ALICE.BSKY.SOCIAL @BOB@EXAMPLE.ORG @DAVE " ] || fail "the platforms' @-names: $names"

cd /
[ $failures -eq 0 ] && echo "1 passed, 0 failed" && exit 0
echo "0 passed, 1 failed"
exit 1
