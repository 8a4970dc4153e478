#!/bin/bash
# Soak run: the whole program on a large generated input, with its result
# checked against an independent count.
#
#   bench/soak.sh [TWEETS] [SEED]        (default 1000000 tweets, seed 1)
#   SOAK_STOPWORDS=1 bench/soak.sh ...   with examples/stopword.txt
#
# The program is taken from $ZEMBAR, else build/zembar under the source.
# By default the run has no stop-word list, so every extracted word is
# counted.  The checks:
#   - the counts in lotisk.txt add up to the rows of words.dbf (without a
#     stop-word list);
#   - they agree, word for word, with a count that a short Python script
#     makes from the input by itself: the block-wise line-end conversion,
#     the line split, the blank-line rule, the cleaning and the word loop,
#     and with a stop-word list the removal of stop words and numbers;
#   - no word is listed twice and the list is sorted by falling count.
# Time and peak memory are printed.  Not part of the tests: a million
# tweets take a while.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
count=${1:-1000000}
seed=${2:-1}
zembar=$(realpath -m "${ZEMBAR:-$root/build/zembar}")
[ -x "$zembar" ] || { echo "no program at $zembar (build first, or set ZEMBAR)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zembar-soak.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "generating $count tweets (seed $seed)..."
/usr/bin/python3 "$here/gen_tweets.py" "$count" "$seed" > soak.txt
echo "input: $(stat -c %s soak.txt) bytes"
if [ "${SOAK_STOPWORDS:-0}" = 1 ]; then
  cp "$root/examples/stopword.txt" stopword.txt
  echo "with stopword.txt ($(wc -l < stopword.txt) lines)"
fi

start=$(date +%s.%N)
if [ -x /usr/bin/time ]; then
  printf '\nsoak\n' | /usr/bin/time -v -o time.log "$zembar" > screen.log
  peak=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' time.log)
else
  printf '\nsoak\n' | "$zembar" > screen.log
  peak="?"
fi
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" -v p="$peak" \
  'BEGIN {printf "run: %.1f s, peak resident %s kB\n", b - a, p}'

/usr/bin/python3 - soak.txt <<'EOF'
import collections
import os
import re
import struct
import sys

KEPT = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 #&@_")
WIDTH = 1360


def convert(data):
    """The work file: each 512-byte block on its own, LF -> CR LF, then
    CR CR -> CR; the last (short) block loses its trailing blanks."""
    out = []
    for pos in range(0, len(data) + 1, 512):
        block = data[pos:pos + 512]
        buf = block.ljust(512, b" ").replace(b"\n", b"\r\n").replace(b"\r\r", b"\r")
        if len(block) < 512:
            out.append(buf.rstrip(b" "))
            break
        out.append(buf)
    return b"".join(out)


def lines_of(work):
    if work.endswith(b"\x1a"):
        work = work[:-1]
    parts = work.split(b"\r\n")
    if parts and parts[-1] == b"":
        parts.pop()
    return parts


def clean(line_field):
    # bytes.upper() changes only a-z, as the program does.
    s = line_field.rstrip(b" ").upper() + b" "
    for find, repl in ((b"\t", b" "), (b"&QUOT;", b" "), (b"&#", b" "),
                       (b"##", b"#"), (b"@@", b"@"), (b"&&", b"&")):
        s = s.replace(find, repl)
    return bytes(c for c in s if c in KEPT)


def words_of(cleaned):
    field = (cleaned + b" ")[:WIDTH].ljust(WIDTH, b" ")
    while field[:10] != b" " * 10:
        b = field.find(b" ")
        if b < 0:
            yield field
            return
        word, field = field[:b], field[b + 1:].ljust(WIDTH, b" ")
        if word:
            yield word


data = open(sys.argv[1], "rb").read()
counts = collections.Counter()
for line in lines_of(convert(data)):
    field = line[:1370][:WIDTH].ljust(WIDTH, b" ")
    if field[:80] == b" " * 80:
        continue
    for w in words_of(clean(field)):
        counts[w[:100]] += 1

with_stops = os.path.exists("stopword.txt")
if with_stops:
    # Each list line cut to 40, upper-cased and cleaned; an empty one names
    # no word.  Only ordinary words are removed, and every word that starts
    # with a number other than zero.
    stops = set()
    for line in lines_of(convert(open("stopword.txt", "rb").read())):
        s = clean(line[:40].ljust(40, b" "))
        s = (s + b" ")[:40].rstrip(b" ")
        if s:
            stops.add(s)

    def ordinary(w):
        return w[:1] not in (b"#", b"@", b"&") and not w.startswith(b"HTTP")

    def numeric(w):
        digits = re.match(rb"[0-9]*", w).group(0)
        return digits.strip(b"0") != b""

    for w in list(counts):
        if numeric(w) or (ordinary(w) and w in stops):
            del counts[w]

rows = 0
with open("words.dbf", "rb") as f:
    head = f.read(12)
    rows, hdr, rec = struct.unpack("<IHH", head[4:12])
listed = collections.Counter()
order = []
with open("lotisk.txt", "rb") as f:
    for raw in f.read().rstrip(b"\x1a").split(b"\r\n"):
        if not raw:
            continue
        n, rest = raw.split(b",", 1)
        word = rest[1:rest.index(b'"', 1)]
        if word in listed:
            sys.exit("word listed twice: %r" % word)
        listed[word] = int(n)
        order.append(int(n))

problems = []
if not with_stops and sum(listed.values()) != rows:
    problems.append("lotisk.txt counts add up to %d, words.dbf has %d rows"
                    % (sum(listed.values()), rows))
if listed != counts:
    missing = [w for w in counts if w not in listed][:5]
    extra = [w for w in listed if w not in counts][:5]
    wrong = [(w, listed[w], counts[w]) for w in counts
             if w in listed and listed[w] != counts[w]][:5]
    problems.append("counts differ: missing %r, extra %r, wrong %r" % (missing, extra, wrong))
if order != sorted(order, reverse=True):
    problems.append("lotisk.txt is not sorted by falling count")
print("words.dbf rows: %d; distinct words: %d (independent count: %d, %d distinct)"
      % (rows, len(listed), sum(counts.values()), len(counts)))
if problems:
    print("SOAK FAILED:\n  " + "\n  ".join(problems))
    sys.exit(1)
print("soak ok: every count agrees")
EOF
