#!/bin/bash
# zembar.exe under wine refuses, as the Linux program does, an input or a
# stop-word list that is one of the names it writes, under the spellings
# Windows takes for the same file (letter case, a trailing dot, ".\"):
# status 1, BASE/1004, the file unchanged.  Exits 77 (skipped) without
# wine or zembar.exe.  $1: zembar.exe, $2: the source directory, $3: a
# directory that may keep the wine prefix between runs.
set -u
src=$(readlink -f "$2")
. "$src/tests/windows/wine.sh"
wine_test_start "$1" "$3"

# One case a line: the name the message gives, the file that must keep
# its bytes, the arguments (the tweets are in that file, and in in.txt).
n=0
while IFS='|' read -r name file args; do
  [ -z "$name" ] && continue
  n=$((n + 1))
  d="$work/c$n"
  mkdir "$d"
  cp "$src/examples/tweets.txt" "$d/$file"
  cp "$src/examples/tweets.txt" "$d/in.txt"
  sum=$(md5sum < "$d/$file")
  # shellcheck disable=SC2086
  (cd "$d" && timeout 300 "$wine" "$exe" --classic -q $args < /dev/null > ../out.$n 2> ../err.$n)
  status=$?
  [ "$status" = 1 ] || fail "$args: status $status, not 1"
  tr -d '\r' < "$work/err.$n" | grep -qiF "Error BASE/1004  Input file would be overwritten: $name" ||
    fail "$args: message $(head -c 300 "$work/err.$n")"
  [ "$(md5sum < "$d/$file")" = "$sum" ] || fail "$args: $file changed"
  [ "$(ls "$d" | wc -l)" = 2 ] || fail "$args: files written: $(ls "$d" | tr '\n' ' ')"
done <<'CASES'
lotisk.txt|lotisk.txt|lotisk.txt
word.dbf|word.dbf|word.dbf
lotisk.txt|LOTISK.TXT|LOTISK.TXT
lotisk.txt|lotisk.txt|lotisk.txt.
lotisk.txt|lotisk.txt|.\lotisk.txt
lotisk.txt|lotisk.txt|-s lotisk.txt in.txt
t.txt|t.txt|-s t.txt in.txt
word.dbf|word.dbf|-s word.dbf in.txt
lotisk.csv|lotisk.csv|--csv lotisk.csv
lotisk.txt.part|lotisk.txt.part|--lean lotisk.txt.part
lotisk.csv|lotisk.csv|--lean --csv -s lotisk.csv in.txt
CASES

"$wineserver_bin" -k > /dev/null 2>&1 || true
echo "$n cases"
echo "$failures failed"
[ "$failures" -eq 0 ]
