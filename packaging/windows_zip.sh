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
bash "$here/packaging/windows_manual.sh" "$here" > "$stage/man.txt"
crlf "$stage/man.txt" "$stage/zembar/zembar.txt"
for f in "$here"/examples/*; do crlf "$f" "$stage/zembar/examples/$(basename "$f")"; done
(cd "$stage" && python3 -m zipfile -c "$build/zembar-windows.zip" zembar)
echo "$build/zembar-windows.zip"
