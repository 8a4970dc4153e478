#!/bin/bash
# --csv and --report: the other files exactly as without them, nothing
# left over; lotisk.csv read by Python's csv module (and by R's read.csv
# where R is installed) giving the rows of lotisk.dbf with integer counts
# and the lines per word of words.dbf; report.html opened in headless
# Chromium (where installed) with the expected bars, title and counts, no
# request and no console error, markup of the input shown as text.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
py=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-extra.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"

# A few hundred lines over a vocabulary large enough for full charts and
# table, with links that carry markup, and a name that does too.
input='in <b>"x"<i> &amp;.txt'
"$py" - "$input" <<'PY'
import random, sys
rng = random.Random(5)
vocab = (["w%d" % i for i in range(160)] + ["#t%d" % i for i in range(40)] +
         ["@u%d" % i for i in range(30)] + ["&a%d" % i for i in range(5)] + ["na", "2024"])
hostile = ["http://h/<script>alert(1)</script>", "http://h/\"onload=alert(1)",
           "http://h/&amp;lt;x", "http://h/'><img src=x onerror=alert(1)>"]
with open(sys.argv[1], "w", newline="") as f:
    for n in range(600):
        words = [vocab[min(int(rng.paretovariate(0.9)) - 1, len(vocab) - 1)]
                 if rng.random() < 0.5 else rng.choice(vocab) for _ in range(rng.randint(0, 12))]
        if n % 3 == 0:  # often enough to stand in the table of the top 100
            words.append(hostile[n // 3 % len(hostile)])
        f.write(" ".join(words) + "\r\n")
PY
printf 'the\r\nw3\r\n' > stop.txt

timeout 300 "$bin" --classic -q -s stop.txt -o plain "$input" || fail "plain run: status $?"
timeout 300 "$bin" --classic -s stop.txt -o extra --csv --report "$input" 2> summary.txt ||
  fail "run with --csv --report: status $?"
[ "$failures" -eq 0 ] || exit 1

# The plain run's files, byte for byte, and only the two new ones besides.
for f in plain/*; do
  cmp -s "$f" "extra/$(basename "$f")" || fail "$(basename "$f") differs"
done
extra=$(cd extra && for f in *; do [ -e "../plain/$f" ] || echo "$f"; done | tr '\n' ' ')
[ "$extra" = "lotisk.csv report.html " ] || fail "new files: $extra"

# A result that cannot be put in place: the run says which and fails, the
# other file is written, and no temporary file stays.
mkdir -p blocked/lotisk.csv
timeout 300 "$bin" --classic -q -s stop.txt -o blocked --csv --report "$input" 2> blocked.err
status=$?
[ "$status" -eq 1 ] || fail "blocked lotisk.csv: status $status"
grep -q '^zembar: lotisk.csv: ' blocked.err || fail "blocked lotisk.csv: message $(cat blocked.err)"
[ -s blocked/report.html ] || fail "blocked lotisk.csv: no report.html"
left=$(cd blocked && ls -d lotisk.csv.* report.html.* tweets*.wrk 2> /dev/null)
[ -z "$left" ] || fail "blocked lotisk.csv: left $left"

# An input that has the name of an extra output is refused, not replaced.
mkdir same && cp "$input" same/report.html
(cd same && timeout 60 "$bin" --classic -q --report report.html 2> ../same.err)
status=$?
[ "$status" -eq 1 ] || fail "input named report.html: status $status"
cmp -s "$input" same/report.html || fail "input named report.html was written over"

# Under --unicode the emoji have their own category, chart included.
printf 'Caf\xc3\xa9 \xf0\x9f\x98\x80 \xf0\x9f\x98\x80 #t\r\n\xf0\x9f\x98\x80 caf\xc3\xa9\r\n' > uni.txt
if timeout 60 "$bin" --classic -q --unicode --csv --report -o uni uni.txt 2> uni.err; then
  head -c 200 uni/lotisk.csv | grep -q $'^1,\xf0\x9f\x98\x80,emoji,3,50.00,2,\r$' ||
    fail "--unicode: emoji row: $(head -c 200 uni/lotisk.csv | od -c | head -5)"
  grep -q 'data-category="emoji"' uni/report.html || fail "--unicode: no emoji chart"
else
  fail "--unicode run: $(cat uni.err)"
fi

# The CSV against the tables, read independently.
"$py" - "$input" summary.txt <<'PY' || fail "lotisk.csv"
import csv, json, sys
from collections import defaultdict
from dbfread import DBF

raw = open("extra/lotisk.csv", "rb").read()
assert raw.startswith(b"\xef\xbb\xbf"), "no byte-order mark"
assert raw.endswith(b"\r\n") and b"\x1a" not in raw, "end of file"
assert raw.count(b"\n") == raw.count(b"\r\n"), "bare line feeds"
with open("extra/lotisk.csv", newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f))
assert rows[0] == ["rank", "word", "category", "count", "percent", "tweets", "link"], rows[0]
rows = rows[1:]

lot = list(DBF("extra/lotisk.dbf", encoding="latin-1"))
words = list(DBF("extra/words.dbf", encoding="latin-1"))
lines = defaultdict(set)
for w in words:
    lines[w["ALLWORDS"]].add(w["NR"])
total = len(words)
assert len(rows) == len(lot), (len(rows), len(lot))
cat = {"#": "hashtag", "@": "atsign", "&": "a_sand"}
rank, prev = 0, None
for i, (row, t) in enumerate(zip(rows, lot), 1):
    if t["NR"] != prev:
        rank, prev = i, t["NR"]
    c = "http" if t["ALLWORDS"][:4].upper() == "HTTP" else cat.get(t["ALLWORDS"][:1], "word")
    want = [str(rank), t["ALLWORDS"], c, str(t["NR"]), "%.2f" % (100.0 * t["NR"] / total),
            str(len(lines[t["ALLWORDS"]])), t["HTTP"] if c == "http" else ""]
    assert row == want, (row, want)
    assert int(row[3]) == t["NR"]
assert sum(r[6].startswith("http://h/") for r in rows[:100]) == len(
    {r[6] for r in rows if r[6].startswith("http://h/")}) == 4, "hostile links not in the top 100"

# What the report must show, for the browser check.
by_cat = defaultdict(int)
for r in rows:
    by_cat[r[2]] += 1
# The links are charted by domain: one bar per host.
def domain(link):
    host = link.split("://", 1)[-1]
    for end in "/?#":
        host = host.split(end, 1)[0]
    host = host.rsplit("@", 1)[-1].split(":", 1)[0].lower()
    return host[4:] if host.startswith("www.") else host or "(no domain)"
if by_cat["http"]:
    by_cat["http"] = len({domain(r[6] or r[1]) for r in rows if r[2] == "http"})
summary = open(sys.argv[2]).read().split()
expect = {
    "title": "zembar report: " + sys.argv[1],
    "bars": {k: min(25, n) for k, n in by_cat.items()},
    "summary": {"Lines": summary[0].replace(",", ""), "Words counted": str(total),
                "Distinct words": str(len(rows))},
    "texts": [sys.argv[1]] + [r[6] for r in rows[:100] if r[6].startswith("http://h/")],
    "top_rows": min(100, len(rows)),
}
json.dump(expect, open("expect.json", "w"))
with open("rows.tsv", "w") as f:
    for r in rows:
        f.write("\t".join(r[:6]) + "\n")
PY

if command -v Rscript > /dev/null; then
  Rscript -e '
    d <- read.csv("extra/lotisk.csv", fileEncoding = "UTF-8-BOM", na.strings = character(0),
                  stringsAsFactors = FALSE)
    stopifnot(is.integer(d$rank), is.integer(d$count), is.integer(d$tweets),
              is.numeric(d$percent), identical(names(d)[7], "link"))
    out <- data.frame(d$rank, d$word, d$category, d$count, sprintf("%.2f", d$percent), d$tweets)
    write.table(out, "r_rows.tsv", sep = "\t", quote = FALSE, row.names = FALSE,
                col.names = FALSE)' > r.log 2>&1 ||
    { cat r.log; fail "read.csv"; }
  cmp -s r_rows.tsv rows.tsv ||
    fail "read.csv rows differ: $(diff r_rows.tsv rows.tsv | head -5)"
else
  echo "SKIP: R is not installed (apt-get install r-base-core): read.csv not checked"
fi

"$py" "$src/tests/browser/check_report.py" extra/report.html expect.json shot.png
case $? in
  0) ;;
  77) ;;
  *) fail "report.html in the browser" ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "extra outputs: all checks passed"
