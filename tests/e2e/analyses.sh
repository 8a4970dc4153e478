#!/bin/bash
# The analyses on the command line (text input): --ngrams and --network
# hashtags write their files, the same with a budget that spills; the
# networks read back by networkx and igraph; --by and --network mentions
# on text input are usage errors naming the missing field; the report
# holds the new sections.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
py=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-analyses.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"

"$py" - <<'PY'
import random
rng = random.Random(3)
with open("in.txt", "w", newline="") as f:
    for n in range(20000):
        words = []
        for _ in range(rng.randint(0, 14)):
            k = rng.random()
            words.append("#t%d" % rng.randint(0, 60) if k < 0.25 else
                         "@u%d" % rng.randint(0, 30) if k < 0.3 else
                         "w%d" % int(rng.paretovariate(1.1)))
        f.write(" ".join(words) + "\r\n")
# The test's own count of the hashtag pairs: distinct tags per line.
pairs = {}
for line in open("in.txt", newline=""):
    tags = sorted({w.upper() for w in line.split() if w.startswith("#")})
    for i in range(len(tags)):
        for j in range(i + 1, len(tags)):
            pairs[(tags[i], tags[j])] = pairs.get((tags[i], tags[j]), 0) + 1
with open("expected.txt", "w") as f:
    for (a, b), w in sorted(pairs.items()):
        f.write("hashtags %s %s %d\n" % (a, b, w))
PY

args=(--lean --network hashtags --top-nodes 0 --ngrams 2 --ngrams 3 --no-stopwords)
timeout 300 "$bin" -q "${args[@]}" -o mem in.txt || fail "in memory: status $?"
timeout 300 "$bin" -q "${args[@]}" --memory 1 --threads 3 -o spill in.txt || fail "spilling: status $?"
for f in hashtags.gexf hashtag_pairs.csv ngrams_2.csv ngrams_3.csv lotisk.txt; do
  [ -s "mem/$f" ] || fail "no $f"
  cmp -s "mem/$f" "spill/$f" || fail "$f differs when spilled"
done
ls -A spill | grep -q spill && fail "a spill file is left"

# networkx and igraph read the network; mentions need authors, so only
# the hashtags are checked here.
echo -n > empty.txt
"$py" - "$src" <<'PY' || fail "the network as read back differs"
import subprocess, sys
src = sys.argv[1]
open("mem/mentions.gexf", "w").write(
    '<?xml version="1.0" encoding="UTF-8"?>\n<gexf xmlns="http://gexf.net/1.3" version="1.3">'
    '<graph defaultedgetype="directed"><nodes/><edges/></graph></gexf>\n')
open("mem/mention_pairs.csv", "w").write("\ufeffsource,target,weight\r\n")
sys.exit(subprocess.call(["/usr/bin/python3", src + "/tests/app/analyses/read_networks.py",
                          "mem", "expected.txt"]))
PY

# Usage errors: status 2, one line naming the field.
for a in "--by day:time" "--by lang:language" "--by author:author" "--network mentions:author"; do
  opt=${a%%:*}
  field=${a##*:}
  # shellcheck disable=SC2086
  "$bin" --lean $opt in.txt > out.txt 2> err.txt
  st=$?
  [ "$st" = 2 ] || fail "$opt on text input: status $st"
  grep -q "$field" err.txt || fail "$opt: the message names no $field: $(head -1 err.txt)"
done
# Posts with times, languages and authors (the v1.1 fixture of the
# readers): each group key and the mention network from the authors.
fx="$src/tests/app/inputs/fixtures/twitter_v1.jsonl"
rm -rf js && "$bin" -q -o js --by day --by lang --by author --network mentions "$fx" 2> js.err ||
  fail "the analyses on JSON: $(head -1 js.err)"
for f in by_day.csv by_lang.csv by_author.csv mention_pairs.csv mentions.gexf; do
  [ -s "js/$f" ] || fail "the analyses on JSON wrote no $f"
done
grep -q $'^2018-10-10,1,#OPENDATA,hashtag,1,' js/by_day.csv || fail "by_day.csv: $(head -3 js/by_day.csv)"
grep -q $'^en,1,A,word,3,' js/by_lang.csv || fail "by_lang.csv: $(head -3 js/by_lang.csv)"
grep -q $'^@FAN1,@CITYLAB,1\r$' js/mention_pairs.csv || fail "mention_pairs.csv: $(cat js/mention_pairs.csv)"

for bad in "--ngrams 6" "--ngrams 1" "--network friends" "--tz 5" "--by year" "--min-weight 0"; do
  # shellcheck disable=SC2086
  "$bin" --lean $bad in.txt > /dev/null 2>&1
  st=$?
  [ "$st" = 2 ] || fail "$bad: status $st"
done
# The full run counts the same analyses from the lines it reads: with a
# stop-word list, and on posts with their fields.
head -1 in.txt | tr ' ' '\n' | head -3 > sw.txt
for run in --lean --full; do
  "$bin" -q "$run" --network hashtags --ngrams 2 --stopwords sw.txt -o "sw$run" in.txt ||
    fail "$run with a stop-word list: status $?"
done
for f in hashtags.gexf hashtag_pairs.csv ngrams_2.csv lotisk.csv; do
  cmp -s "sw--lean/$f" "sw--full/$f" || fail "$f differs in the full run"
done
cmp -s sw--lean/ngrams_2.csv mem/ngrams_2.csv && fail "the stop-word list left the n-grams as they were"
rm -rf jsf && "$bin" -q --full -o jsf --by day --by lang --by author --network mentions "$fx" ||
  fail "the full run's analyses on JSON: status $?"
for f in by_day.csv by_lang.csv by_author.csv mentions.gexf mention_pairs.csv; do
  cmp -s "js/$f" "jsf/$f" || fail "$f of the JSON differs in the full run"
done

# An input named like an analysis' file is not written over.
mkdir guard && cp in.txt guard/ngrams_2.csv
"$bin" -q --lean --ngrams 2 -o guard guard/ngrams_2.csv 2> err.txt
st=$?
[ "$st" = 1 ] || fail "input named ngrams_2.csv: status $st"
grep -q "would be overwritten" err.txt || fail "input named ngrams_2.csv: $(head -1 err.txt)"
cmp -s in.txt guard/ngrams_2.csv || fail "the input named ngrams_2.csv was written over"

# The report: the sections, still without a script.
timeout 300 "$bin" -q "${args[@]}" --report --csv -o rep in.txt || fail "report: status $?"
grep -q '<table class="edges">' rep/report.html || fail "no table of edges in the report"
grep -q '<table class="ngrams">' rep/report.html || fail "no n-gram table in the report"
grep -qi '<script' rep/report.html && fail "the report holds a script"

# ... and as Chromium shows it.
"$py" - rep <<'PY'
import csv, json, sys
from collections import defaultdict
rows = list(csv.reader(open("rep/lotisk.csv", encoding="utf-8-sig", newline="")))[1:]
by_cat = defaultdict(int)
for r in rows:
    by_cat[r[2]] += 1
pairs = list(csv.reader(open("rep/hashtag_pairs.csv", encoding="utf-8-sig", newline="")))[1:]
grams = list(csv.reader(open("rep/ngrams_2.csv", encoding="utf-8-sig", newline="")))[1:]
json.dump({"title": "zembar report: in.txt",
           "bars": {k: min(25, n) for k, n in by_cat.items()},
           "texts": ["Analyses", "the 25 heaviest edges", "The 25 most frequent 2-grams",
                     "The 25 most frequent 3-grams", pairs[0][0], pairs[0][1], grams[0][1]]},
          open("expect.json", "w"))
PY
"$py" "$src/tests/browser/check_report.py" rep/report.html expect.json shot.png
case $? in
  0 | 77) ;;
  *) fail "the report's analyses in the browser" ;;
esac

[ "$failures" = 0 ] && echo "analyses: all passed"
exit $((failures > 0))
