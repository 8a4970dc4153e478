#!/bin/bash
# Makes the Windows download: BUILD/zembar-windows.zip holding zembar/
# with zembar.exe, README.txt, zembar.txt (the manual page as plain text),
# and the sample folder examples/.  Texts get CR LF line ends, as Windows
# editors expect.  Usage: windows_zip.sh BUILD
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
exe="$build/zembar.exe"
[ -f "$exe" ] || { echo "windows_zip: $exe is missing (make windows builds it)" >&2; exit 1; }
stage="$build/zip"
rm -rf "$stage" "$build/zembar-windows.zip"
mkdir -p "$stage/zembar/examples"
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }
cp "$exe" "$stage/zembar/"
crlf "$here/README.md" "$stage/zembar/README.txt"
# The manual page as plain text: no bold, no underlines.
sed -e "s/@PROJECT_VERSION@/$(sed -n 's/^project(zembar VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")/g" \
    -e "s|@CMAKE_INSTALL_FULL_DATADIR@/zembar/stopword.txt|examples\\\\stopword.txt|g" \
    "$here/man/zembar.1" | GROFF_NO_SGR=1 MANWIDTH=78 groff -man -Tascii -P-cbou 2>/dev/null \
    > "$stage/man.txt"
crlf "$stage/man.txt" "$stage/zembar/zembar.txt"
for f in "$here"/examples/*; do crlf "$f" "$stage/zembar/examples/$(basename "$f")"; done
(cd "$stage" && python3 -m zipfile -c "$build/zembar-windows.zip" zembar)
echo "$build/zembar-windows.zip"
