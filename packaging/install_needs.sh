#!/bin/bash
# Installs the Debian packages a build or the tests need that are missing:
#   install_needs.sh build   the build's (packaging/build-needs.txt)
#   install_needs.sh test    the build's and the tests' (tests/packages.txt)
# Each list holds one package a line, its name first; '#' starts a comment.
# As root it installs what is missing through apt-get; otherwise it prints
# the one apt-get install line to run and exits 1.  On a system without
# dpkg it says so and leaves the build to find what it finds.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-build}" in
  build) lists=("$here/packaging/build-needs.txt"); what="The build" ;;
  test) lists=("$here/packaging/build-needs.txt" "$here/tests/packages.txt"); what="The tests" ;;
  *) echo "usage: install_needs.sh build|test" >&2; exit 2 ;;
esac
if ! command -v dpkg-query > /dev/null 2>&1; then
  echo "install_needs: no dpkg here; install the packages of ${lists[*]#$here/} by hand" >&2
  exit 0
fi
need=()
for list in "${lists[@]}"; do
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q ' installed$' || need+=("$pkg")
  done < "$list"
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "install_needs: installing ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq "${need[@]}"
else
  echo "$what need these packages; install them with:" >&2
  echo "  sudo apt-get install ${need[*]}" >&2
  exit 1
fi
