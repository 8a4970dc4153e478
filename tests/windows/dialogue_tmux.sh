#!/bin/bash
# The dialogue of zembar.exe in a console: wine gives the program a
# console on the tmux pane.  The whole dialogue typed (any key, the name,
# Enter) writes the files the Linux program writes; Alt+C at the first
# wait cancels with status 0 and nothing written; the terminal is left
# sane.  (Wine's console on a terminal takes a lone ESC as the start of a
# sequence and never delivers it, so Escape is not driven here.)  Exits 77 (skipped)
# without wine or without zembar.exe.
# $1: the Linux zembar, $2: zembar.exe, $3: the source directory, $4: a
# directory that may keep the wine prefix between runs.
set -u
if [ ! -f "$2" ]; then
  echo "SKIPPED: no $2 (make windows builds it)"
  exit 77
fi
lin=$(readlink -f "$1")
exe=$(readlink -f "$2")
src=$(readlink -f "$3")
keep=$(readlink -f "$4")
. "$src/tests/windows/wine.sh"
wine_setup "$keep"
. "$src/tests/e2e/lib/tmux_harness.sh"
WAIT_FILE_TRIES=600

# A fresh directory with the sample, the program running in a console there.
start_in() {
  mkdir -p "$1"
  cp "$src/examples/tweets.txt" "$src/examples/stopword.txt" "$1/"
  tmux_session 25 "$(recorded "$1" "'$wine' '$exe'")"
  wait_for_text "Press any key to continue..."
}

d="$work/whole"
start_in "$d"
keys k
wait_for_text "Type filename without extension :"
keys tweets Enter
wait_for_file "$d/status.txt"
[ "$(cat "$d/status.txt")" = "0" ] || fail "whole: exit status $(cat "$d/status.txt")"
capture | grep -qF "The program generates LOTISK.TXT." || fail "whole: no closing line"
expect_sane_terminal "$d" whole
lin_dir="$work/linux"
mkdir -p "$lin_dir"
cp "$src/examples/tweets.txt" "$src/examples/stopword.txt" "$lin_dir/"
(cd "$lin_dir" && "$lin" --classic --quiet tweets.txt)
for f in lotisk.txt lotisk.dbf lotisk.ntx word.txt hashtag.dbf http.txt; do
  cmp -s "$lin_dir/$f" "$d/$f" || fail "whole: $f differs from the Linux program's"
done

d="$work/altc"
start_in "$d"
keys M-c
wait_for_file "$d/status.txt"
[ "$(cat "$d/status.txt")" = "0" ] || fail "Alt+C: exit status $(cat "$d/status.txt")"
grep -qF "Cancelled at:" "$d/err.txt" || fail "Alt+C: no cancel report: $(cat "$d/err.txt")"
[ -f "$d/lotisk.txt" ] && fail "Alt+C: lotisk.txt written"
expect_sane_terminal "$d" "Alt+C"

"$wineserver_bin" -k > /dev/null 2>&1 || true
echo "$failures failed"
[ "$failures" -eq 0 ]
