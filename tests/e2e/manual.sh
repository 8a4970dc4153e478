#!/bin/bash
# The manual page: the build's filled-in page and the Windows text manual
# leave no @WORD@ unfilled, groff finds nothing to warn about, every option
# of --help is described, and the Windows manual shows its paths with their
# backslashes and the examples of cmd and PowerShell, none of a Unix shell.
# $1: the zembar binary (in its build directory), $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
page="$(dirname "$bin")/man/zembar.1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v groff > /dev/null || { echo "manual: no groff, skipped"; exit 0; }

[ -f "$page" ] || fail "the build wrote no $page"
grep -n '@[A-Z_]*@' "$page" && fail "unfilled words in $page"
groff -man -Tutf8 -ww -z "$page" > "$work/warn" 2>&1
[ -s "$work/warn" ] && fail "groff warns: $(head -3 "$work/warn")"
for option in $("$bin" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+$'); do
  grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" "$page" || fail "the page has no $option"
done

bash "$src/packaging/windows_manual.sh" "$src" > "$work/zembar.txt" 2> "$work/warn" ||
  fail "windows_manual.sh failed"
[ -s "$work/warn" ] && fail "windows manual warns: $(head -3 "$work/warn")"
grep -n '@[A-Z_]*@' "$work/zembar.txt" && fail "unfilled words in the Windows manual"
for text in 'examples\stopword.txt' 'type mytweets.txt | zembar' 'more results\lotisk.txt' \
            'PowerShell' 'results\.'; do
  grep -qF -- "$text" "$work/zembar.txt" || fail "the Windows manual has no '$text'"
done
for text in 'gzip -dc' 'printf' 'examplesstop' 'examplespword'; do
  grep -qF -- "$text" "$work/zembar.txt" && fail "the Windows manual has '$text'"
done
grep -q $'\b' "$work/zembar.txt" && fail "the Windows manual holds overstrikes"

[ "$failures" -eq 0 ] && echo "manual: all passed"
exit $((failures > 0))
