# Sourced by the Windows tests: finds a wine that runs 64-bit programs and
# sets up one prefix for all of them, kept in the build directory (the
# first start makes it, which takes a while), with one wine server that
# stays up between the runs of a test.  Sets $wine, or exits 77 (skipped)
# with the reason.  $1: a directory for the prefix.
wine_setup() {
  wine=""
  for w in wine64 /usr/lib/wine/wine64 wine wine-stable; do
    if command -v "$w" > /dev/null 2>&1; then wine=$(command -v "$w"); break; fi
  done
  if [ -z "$wine" ]; then
    echo "SKIPPED: no wine here (install wine64 and wine; tests/install_needs.sh does)"
    exit 77
  fi
  export WINEPREFIX="$1/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  local server
  server=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
  [ -x "$server" ] || server=/usr/lib/wine/wineserver64
  wineserver_bin=$server
  "$server" -p 30 > /dev/null 2>&1 || true
  if ! "$wine" cmd /c exit 0 > /dev/null 2>&1; then
    echo "SKIPPED: wine cannot start programs here ($wine)"
    exit 77
  fi
}

# The start of a test of zembar.exe, after its script has sourced this
# file: exits 77 (skipped) without the program ($1) or without wine, else
# sets $exe (absolute), runs wine_setup with the prefix in $2, makes the
# scratch folder $work (removed at the end), and defines fail(), which
# counts in $failures.
wine_test_start() {
  if [ ! -f "$1" ]; then
    echo "SKIPPED: no $1 (make windows builds it)"
    exit 77
  fi
  exe=$(readlink -f "$1")
  wine_setup "$(readlink -f "$2")"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  failures=0
  fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
}
