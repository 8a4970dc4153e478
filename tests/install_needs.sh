#!/bin/bash
# Installs the Debian packages listed in tests/packages.txt that are missing.
# As root it installs them; otherwise it prints the one command to run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
need=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done < "$here/packages.txt"
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq "${need[@]}"
else
  echo "The tests need these packages; install them with:" >&2
  echo "  sudo apt-get install ${need[*]}" >&2
  exit 1
fi
