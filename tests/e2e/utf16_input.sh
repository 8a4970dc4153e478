#!/bin/bash
# UTF-16 input: with a byte-order mark, in either order, the command line
# (full run and --lean, ASCII and Unicode rules, the tweet rules, a file
# and a pipe) gives
# the results of the same text in UTF-8; without a mark, a text with a NUL
# in every other byte draws a warning naming the likely order.  The dialogue
# run reads the bytes as they are.
# $1: the zembar binary, $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1
python3 - "$src/tests/e2e/unicode_tweets.txt" "$src/examples/tweets.txt" <<'PY'
import sys
text = open(sys.argv[1], "rb").read().decode("utf-8")
latin = open(sys.argv[2], "rb").read().decode("utf-8")
open("u8.txt", "wb").write(text.encode("utf-8"))
open("le.txt", "wb").write(b"\xff\xfe" + text.encode("utf-16-le"))
open("be.txt", "wb").write(b"\xfe\xff" + text.encode("utf-16-be"))
open("nomark.txt", "wb").write(latin.encode("utf-16-be"))
PY
results="lotisk.txt hashtag.txt atsign.txt a_sand.txt word.txt http.txt lotisk.csv"
# The full and the lean run by the classic rules, the same under -u, and
# the command line's default (the tweet rules, lean).
modes=("--classic" "--classic --lean" "--lean")
"$bin" -V | grep -q '^Unicode word rules: ICU' && modes+=("--classic -u" "--classic -u --lean")
for mode in "${modes[@]}"; do
  # shellcheck disable=SC2086
  "$bin" $mode -q --no-stopwords --csv -o "ref" u8.txt || fail "$mode: UTF-8 run failed"
  for order in le be; do
    # shellcheck disable=SC2086
    "$bin" $mode -q --no-stopwords --csv -o "$order" $order.txt 2> err.txt || fail "$mode $order: status $?"
    [ -s err.txt ] && fail "$mode $order: said $(cat err.txt)"
    for f in $results; do
      cmp -s "ref/$f" "$order/$f" || fail "$mode $order: $f differs from the UTF-8 run's"
    done
    rm -rf "$order"
  done
  rm -rf ref
done
"$bin" -q --no-stopwords -o ref u8.txt
"$bin" -q --no-stopwords -o pipe - < be.txt || fail "pipe: status $?"
cmp -s ref/lotisk.txt pipe/lotisk.txt || fail "pipe: lotisk.txt differs from the UTF-8 run's"

"$bin" -q --no-stopwords -o nomark nomark.txt 2> err.txt
grep -q '^zembar: warning: nomark.txt looks like UTF-16BE text without a byte-order mark' err.txt ||
  fail "no warning for UTF-16 without a mark: $(cat err.txt)"
"$bin" -q --no-stopwords -o plain u8.txt 2> err.txt
[ -s err.txt ] && fail "UTF-8 input: said $(cat err.txt)"

# The dialogue: the bytes as they are (the mark and the NULs stay in t.txt).
mkdir dialogue && cp le.txt dialogue/
(cd dialogue && printf '\nle\n' | timeout 120 "$bin" > /dev/null 2>&1) || fail "dialogue: status $?"
[ "$(head -c 2 dialogue/t.txt | od -An -tx1 | tr -d ' ')" = "fffe" ] ||
  fail "dialogue: t.txt does not start with the mark: $(head -c 8 dialogue/t.txt | od -An -tx1)"

[ "$failures" -eq 0 ] && echo "utf16_input: all passed"
exit $((failures > 0))
