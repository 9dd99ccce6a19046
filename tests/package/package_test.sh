#!/bin/sh
# Builds the Debian package from a finished build tree, checks its metadata, unpacks it into a
# scratch root and runs what it installed: the binary with a refused argument, and the manual
# page through man.
# Usage: package_test.sh <build directory>
set -eu
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "package_test: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
set -- "$scratch"/out/nodestamp_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "expected one nodestamp .deb, found: $*"; fi
deb=$1

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = nodestamp ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = admin ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
field Description | head -n 1 | grep -q "machine fingerprint" ||
  fail "Description is '$(field Description)'"
# Everything is linked in: the package depends on nothing.
[ -z "$(field Depends)" ] || fail "Depends is '$(field Depends)', want none"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/nodestamp
page=$root/usr/share/man/man1/nodestamp.1.gz
[ -x "$bin" ] || fail "no executable /usr/bin/nodestamp in the package"
[ -f "$page" ] || fail "no manual page /usr/share/man/man1/nodestamp.1.gz in the package"

inspect=$root/usr/bin/nodestamp-inspect
inspect_page=$root/usr/share/man/man1/nodestamp-inspect.1.gz
[ -x "$inspect" ] || fail "no executable /usr/bin/nodestamp-inspect in the package"
[ -f "$inspect_page" ] || fail "no manual page nodestamp-inspect.1.gz in the package"
# Headers and the static library are for developers, not for the package.
[ ! -e "$root/usr/include" ] || fail "the package installs headers"
[ -z "$(find "$root" -name '*.a')" ] || fail "the package installs a static library"

# Static position-independent executables: type DYN, no program interpreter, no shared library.
for program in "$bin" "$inspect"; do
  name=$(basename "$program")
  readelf -h "$program" | grep -Eq 'Type: +DYN' || fail "installed $name is not position-independent"
  ! readelf -l "$program" | grep -q INTERP || fail "installed $name asks for a program interpreter"
  ! readelf -d "$program" | grep -q NEEDED || fail "installed $name needs a shared library"
done
"$inspect" --version >"$scratch/version.txt" || fail "installed nodestamp-inspect --version failed"
grep -q '^nodestamp-inspect ' "$scratch/version.txt" ||
  fail "installed nodestamp-inspect --version printed '$(cat "$scratch/version.txt")'"
MANWIDTH=80 man --warnings -l "$inspect_page" >/dev/null 2>"$scratch/man-inspect.err" ||
  fail "man -l failed on nodestamp-inspect.1"
[ ! -s "$scratch/man-inspect.err" ] || { cat "$scratch/man-inspect.err" >&2; fail "man -l warned"; }

status=0
"$bin" --no-such-argument >"$scratch/out.txt" 2>"$scratch/err.txt" || status=$?
[ "$status" -eq 2 ] || fail "installed binary exited $status on a refused argument, want 2"
[ ! -s "$scratch/out.txt" ] || fail "installed binary wrote to standard output: $(cat "$scratch/out.txt")"
[ "$(cat "$scratch/err.txt")" = "unsupported argument" ] ||
  fail "installed binary wrote '$(cat "$scratch/err.txt")' to standard error"

MANWIDTH=80 man --warnings -l "$page" >"$scratch/man.txt" 2>"$scratch/man.err" ||
  { cat "$scratch/man.err" >&2; fail "man -l failed on the installed page"; }
[ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "man -l warned"; }
for section in NAME SYNOPSIS SIGNALS OUTPUT "EXIT STATUS" "NAMESPACE KEY" PRIVACY STABILITY; do
  grep -qx "$section" "$scratch/man.txt" || fail "rendered page lacks the section $section"
done
echo "package_test: $(basename "$deb") installs and runs"
