#!/bin/bash
# Installing: `cmake --install` into a scratch prefix lays out the program,
# the manual page (naming the stop-word list under that prefix), the sample
# stop-word list, the copyright and the changelog; the Debian package built
# from the same build directory holds the same, unpacks into a scratch root
# (dpkg-deb -x), names its library dependencies, and its zembar --version
# runs and prints the version of the build; dpkg installs and removes it
# cleanly in a scratch root; lintian finds no error and no warning in it.
# $1: the zembar binary (in its build directory), $2: the source directory.
set -u
bin=$(readlink -f "$1")
src=$(readlink -f "$2")
build=$(dirname "$bin")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version=$("$bin" --version) || fail "--version failed"
# The first line names the program and its version; more lines may follow
# (the libraries it was built with).
number=$(head -n 1 <<<"$version")
[[ "$number" =~ ^zembar\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version: $version"

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
docs="share/doc/zembar/copyright share/doc/zembar/changelog.gz"
for f in bin/zembar share/man/man1/zembar.1.gz share/zembar/stopword.txt $docs; do
  [ -f "$work/prefix/$f" ] || fail "install: no $f"
done
cmp -s "$work/prefix/share/zembar/stopword.txt" "$src/examples/stopword.txt" ||
  fail "install: the stop-word list differs from the sample"
zcat "$work/prefix/share/man/man1/zembar.1.gz" | grep -q '^\.SH EXIT STATUS' ||
  fail "install: the manual page has no exit status"
zcat "$work/prefix/share/man/man1/zembar.1.gz" | grep -q "^\.B $work/prefix/share/zembar/stopword.txt" ||
  fail "install: the manual page does not name $work/prefix/share/zembar/stopword.txt"
zcat "$work/prefix/share/man/man1/zembar.1.gz" | grep -n '@[A-Z_]*@' &&
  fail "install: the manual page has unfilled words"

# cpack first brings the build directory up to date (its preinstall step),
# which in a test run finds nothing to do.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" > cpack.log 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/deb/zembar_*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  fail "no package built"
else
  dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x"
  for f in usr/bin/zembar usr/share/man/man1/zembar.1.gz usr/share/zembar/stopword.txt \
           usr/share/doc/zembar/copyright usr/share/doc/zembar/changelog.gz; do
    [ -f "$work/root/$f" ] || fail "package: no /$f"
  done
  [ "$("$work/root/usr/bin/zembar" --version)" = "$version" ] || fail "package: --version differs"
  [ "$(dpkg-deb -f "$deb" Version)" = "${number#zembar }" ] || fail "package version"
  zcat "$work/root/usr/share/man/man1/zembar.1.gz" | grep -q '^\.B /usr/share/zembar/stopword.txt' ||
    fail "package: the manual page does not name /usr/share/zembar/stopword.txt"
  zcat "$work/root/usr/share/doc/zembar/changelog.gz" | head -1 |
    grep -qF "zembar (${number#zembar })" || fail "package: the changelog's first entry is not this version"
  if command -v lintian > /dev/null; then
    (cd "$work" && lintian --fail-on error,warning "$deb") > "$work/lintian.log" 2>&1 ||
      fail "lintian: $(grep -E '^[EW]:' "$work/lintian.log" || cat "$work/lintian.log")"
  else
    fail "no lintian (tests/packages.txt lists it)"
  fi
  dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "package names no dependencies"
  # Installed and removed by dpkg itself in a scratch root (whose empty
  # database knows none of the libraries, hence the forced dependencies).
  db="$work/dpkgroot/var/lib/dpkg"
  mkdir -p "$db/info" "$db/updates" && touch "$db/status" "$db/available"
  dpkg --root="$work/dpkgroot" --force-depends --force-not-root --log=/dev/null -i "$deb" \
    > "$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
  [ -x "$work/dpkgroot/usr/bin/zembar" ] || fail "dpkg -i installed no program"
  dpkg --root="$work/dpkgroot" --force-depends --force-not-root --log=/dev/null -r zembar \
    > "$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
  [ -z "$(find "$work/dpkgroot/usr" -type f 2>/dev/null)" ] || fail "dpkg -r left files"
fi

[ "$failures" -eq 0 ] && echo "package_deb: all passed"
exit $((failures > 0))
