#!/bin/bash
# The set-up script's two ways, on copies of its lists: every package there
# means silence and status 0; a missing one, for a user who is not root,
# means the one apt-get line (build and test needs together for "test") and
# status 1, with nothing installed.
# $1: the zembar binary (unused), $2: the source directory.
set -u
src=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v dpkg-query > /dev/null || { echo "install_needs: no dpkg, skipped"; exit 0; }
as_user() {
  if [ "$(id -u)" -ne 0 ]; then "$@"
  else setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; fi
}
mkdir -p "$work/tree/packaging" "$work/tree/tests"
cp "$src/packaging/install_needs.sh" "$work/tree/packaging/"
chmod -R a+rX "$work"
script="$work/tree/packaging/install_needs.sh"

printf '# a comment\n\ndpkg   the package manager\n' > "$work/tree/packaging/build-needs.txt"
printf 'dpkg\n' > "$work/tree/tests/packages.txt"
out=$(as_user bash "$script" build 2>&1) || fail "all there: status $?: $out"
[ -z "$out" ] || fail "all there: said $out"

printf 'zembar-none-such-a\n' >> "$work/tree/packaging/build-needs.txt"
printf 'zembar-none-such-b\n' >> "$work/tree/tests/packages.txt"
out=$(as_user bash "$script" build 2>&1); st=$?
[ "$st" -eq 1 ] || fail "build, missing: status $st"
grep -qx '  sudo apt-get install zembar-none-such-a' <<<"$out" || fail "build, missing: $out"
out=$(as_user bash "$script" test 2>&1); st=$?
[ "$st" -eq 1 ] || fail "test, missing: status $st"
grep -qx '  sudo apt-get install zembar-none-such-a zembar-none-such-b' <<<"$out" ||
  fail "test, missing: $out"

# The lists themselves: every first word is a well-formed package name.
for list in "$src/packaging/build-needs.txt" "$src/tests/packages.txt"; do
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    [[ "$pkg" =~ ^[a-z0-9][a-z0-9.+-]+$ ]] || fail "$list: bad name $pkg"
  done < "$list"
done

[ "$failures" -eq 0 ] && echo "install_needs: all passed"
exit $((failures > 0))
