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
# Everything but the C library is linked in: the package depends on libc6 alone.
field Depends | grep -Eqx 'libc6 \(>= 2\.[0-9]+\)' ||
  fail "Depends is '$(field Depends)', want libc6 alone"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/nodestamp
page=$root/usr/share/man/man1/nodestamp.1.gz
[ -x "$bin" ] || fail "no executable /usr/bin/nodestamp in the package"
[ -f "$page" ] || fail "no manual page /usr/share/man/man1/nodestamp.1.gz in the package"

# The C library and its loader (the static unwinder asks the loader for _dl_find_object).
for lib in $(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case $lib in
    libc.so.6 | ld-linux-x86-64.so.2) ;;
    *) fail "installed binary needs $lib: only the C library may be linked dynamically" ;;
  esac
done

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
