#!/bin/bash
# The manual page as the plain text of the Windows download (zembar.txt):
# the version of CMakeLists.txt filled in, the sample stop-word list named
# as the zip holds it (examples\stopword.txt), the examples of cmd and
# PowerShell (register W), no bold and no underlines; LF line ends.
# Usage: windows_manual.sh SOURCE_DIR > zembar.txt
set -euo pipefail
src="$1"
version=$(sed -n 's/^project(zembar VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
# In groff a backslash starts an escape: the one of the path is \e.
sed -e "s/@PROJECT_VERSION@/$version/g" \
    -e 's|@ZB_STOPWORD_LIST@|examples\\estopword.txt|g' "$src/man/zembar.1" |
  GROFF_NO_SGR=1 groff -man -Tascii -rW1 -rLL=78n -P-cbou
