#!/bin/sh
# Builds the .deb, .rpm and .tar.gz from a finished build tree, checks each one's metadata, unpacks
# each into a scratch root and runs what it installed: both programs, and the manual pages through
# man; each must carry the software bill of materials. The .deb must also pass lintian without an
# error or a warning. The architecture names are the build target's (amd64 and x86_64, or arm64 and
# aarch64); a cross build's programs run through its emulator.
# Usage: package_test.sh <build directory> <deb architecture> <rpm architecture> [<emulator>]
set -eu
build=$1
deb_arch=$2
rpm_arch=$3
emulator=${4:-}
case $rpm_arch in
  x86_64) machine='Advanced Micro Devices X86-64' ;;
  aarch64) machine=AArch64 ;;
  *) echo "package_test: unknown architecture $rpm_arch" >&2; exit 1 ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "package_test: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }

# The one package file matching a pattern.
only() {
  set -- "$scratch"/out/$1
  if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "expected one package, found: $*"; fi
  echo "$1"
}
deb=$(only "nodestamp_*_$deb_arch.deb")
rpm=$(only "nodestamp-*.$rpm_arch.rpm")
tgz=$(only "nodestamp-*-linux-$rpm_arch.tar.gz")

# Runs a packaged program, through the emulator when there is one.
run() {
  if [ -n "$emulator" ]; then "$emulator" "$@"; else "$@"; fi
}

# Checks an unpacked package: the programs are static-pie and run, the manual pages render, and
# nothing for developers came along. Arguments: the root, the prefix of bin/ and share/ below it.
check_tree() {
  what=$1
  prefix=$2
  bin=$prefix/bin/nodestamp
  inspect=$prefix/bin/nodestamp-inspect
  page=$prefix/share/man/man1/nodestamp.1.gz
  inspect_page=$prefix/share/man/man1/nodestamp-inspect.1.gz
  for file in "$bin" "$inspect"; do
    [ -x "$file" ] || fail "$what: no executable ${file#"$scratch"/}"
  done
  for file in "$page" "$inspect_page"; do
    [ -f "$file" ] || fail "$what: no manual page ${file#"$scratch"/}"
  done
  [ -z "$(find "$prefix" -name '*.a' -o -name '*.h')" ] || fail "$what: installs headers or a library"

  # Static position-independent executables, stripped: type DYN, no program interpreter, no
  # shared library, no symbol table.
  for program in "$bin" "$inspect"; do
    name=$(basename "$program")
    readelf -h "$program" | grep -Eq 'Type: +DYN' || fail "$what: $name is not position-independent"
    readelf -h "$program" | grep -Eq "Machine: +$machine\$" || fail "$what: $name is not for $rpm_arch"
    ! readelf -l "$program" | grep -q INTERP || fail "$what: $name asks for a program interpreter"
    ! readelf -d "$program" | grep -q NEEDED || fail "$what: $name needs a shared library"
    ! readelf -S "$program" | grep -q '\.symtab' || fail "$what: $name is not stripped"
  done

  status=0
  run "$bin" --no-such-argument >"$scratch/out.txt" 2>"$scratch/err.txt" || status=$?
  [ "$status" -eq 2 ] || fail "$what: nodestamp exited $status on a refused argument, want 2"
  [ ! -s "$scratch/out.txt" ] || fail "$what: nodestamp wrote to standard output"
  [ "$(cat "$scratch/err.txt")" = "unsupported argument" ] ||
    fail "$what: nodestamp wrote '$(cat "$scratch/err.txt")' to standard error"
  run "$inspect" --version >"$scratch/version.txt" || fail "$what: nodestamp-inspect --version failed"
  grep -q '^nodestamp-inspect ' "$scratch/version.txt" ||
    fail "$what: nodestamp-inspect --version printed '$(cat "$scratch/version.txt")'"

  for manual in "$page" "$inspect_page"; do
    MANWIDTH=80 man --warnings -l "$manual" >"$scratch/man.txt" 2>"$scratch/man.err" ||
      { cat "$scratch/man.err" >&2; fail "$what: man -l failed on $(basename "$manual")"; }
    [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "$what: man -l warned"; }
  done
  MANWIDTH=80 man -l "$page" >"$scratch/man.txt"
  for section in NAME SYNOPSIS SIGNALS OUTPUT "EXIT STATUS" "NAMESPACE KEY" PRIVACY STABILITY; do
    grep -qx "$section" "$scratch/man.txt" || fail "$what: nodestamp.1 lacks the section $section"
  done
}

# Checks a software bill of materials: SPDX 2.3 JSON naming nodestamp and every library linked
# into the programs, each with the version this machine's package database gives its package,
# and linked statically into nodestamp. Arguments: what, the file.
check_sbom() {
  [ -f "$2" ] || fail "$1: no software bill of materials ${2#"$scratch"/}"
  python3 - "$2" <<'PY' || fail "$1: the software bill of materials is wrong"
import json, subprocess, sys

document = json.load(open(sys.argv[1]))
assert document["spdxVersion"] == "SPDX-2.3", document["spdxVersion"]
packages = {p["name"]: p for p in document["packages"]}
assert set(packages) == {"nodestamp", "glibc", "libstdc++", "libgcc", "libsodium", "zstd"}, packages
for name, package in packages.items():
    if name == "nodestamp":
        assert package["licenseDeclared"] == "Apache-2.0"
        continue
    locator = package["externalRefs"][0]["referenceLocator"]
    debian, rest = locator.removeprefix("pkg:deb/debian/").split("@")
    arch = rest.partition("?arch=")[2]
    # A package of every architecture (a cross toolchain's C library) is named without one.
    owner = f"{debian}:{arch}" if arch else debian
    want = subprocess.run(["dpkg-query", "-W", "-f=${Version}", owner],
                          capture_output=True, text=True, check=True).stdout
    assert package["versionInfo"] == want, (name, package["versionInfo"], want)
    assert package["licenseDeclared"] != "NOASSERTION", name
links = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
         for r in document["relationships"]}
for name, package in packages.items():
    if name != "nodestamp":
        assert ("SPDXRef-Package-nodestamp", "STATIC_LINK", package["SPDXID"]) in links, name
PY
}

# The .deb: metadata, no dependency at all, the copyright file, lintian.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = nodestamp ] || fail "deb: Package is '$(field Package)'"
[ "$(field Architecture)" = "$deb_arch" ] || fail "deb: Architecture is '$(field Architecture)'"
[ "$(field Section)" = admin ] || fail "deb: Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "deb: no Maintainer"
field Description | head -n 1 | grep -q "machine fingerprint" ||
  fail "deb: Description is '$(field Description)'"
for relation in Depends Pre-Depends Recommends; do
  [ -z "$(field "$relation")" ] || fail "deb: $relation is '$(field "$relation")', want none"
done
dpkg -x "$deb" "$scratch/deb"
grep -q '^License: Apache-2.0$' "$scratch/deb/usr/share/doc/nodestamp/copyright" ||
  fail "deb: the copyright file does not name the Apache License 2.0"
check_tree deb "$scratch/deb/usr"
check_sbom deb "$scratch/deb/usr/share/doc/nodestamp/nodestamp.spdx.json"
lintian --allow-root --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1 ||
  { cat "$scratch/lintian.txt" >&2; fail "deb: lintian found errors or warnings"; }

# The .rpm: only rpmlib features required, the licence and the descriptive fields set.
rpm -qp --requires "$rpm" >"$scratch/requires.txt" 2>/dev/null || fail "rpm: cannot be queried"
! grep -v '^rpmlib(' "$scratch/requires.txt" ||
  fail "rpm: requires more than rpmlib features"
query() { rpm -qp --queryformat "%{$1}" "$rpm" 2>/dev/null; }
[ "$(query NAME)" = nodestamp ] || fail "rpm: Name is '$(query NAME)'"
[ "$(query ARCH)" = "$rpm_arch" ] || fail "rpm: Arch is '$(query ARCH)'"
[ "$(query LICENSE)" = Apache-2.0 ] || fail "rpm: License is '$(query LICENSE)'"
[ "$(query GROUP)" = Applications/System ] || fail "rpm: Group is '$(query GROUP)'"
query SUMMARY | grep -q "machine fingerprint" || fail "rpm: Summary is '$(query SUMMARY)'"
query DESCRIPTION | grep -q "keyed digest" || fail "rpm: no description"
mkdir "$scratch/rpm"
(cd "$scratch/rpm" && rpm2cpio "$rpm" | cpio -idm --quiet) || fail "rpm: cannot be unpacked"
[ -f "$scratch/rpm/usr/share/licenses/nodestamp/LICENSE" ] || fail "rpm: no LICENSE"
check_tree rpm "$scratch/rpm/usr"
check_sbom rpm "$scratch/rpm/usr/share/doc/nodestamp/nodestamp.spdx.json"

# The tarball: one top directory with bin/, share/man/man1/, LICENSE and README.md.
mkdir "$scratch/tgz"
tar -xzf "$tgz" -C "$scratch/tgz" || fail "tgz: cannot be unpacked"
top=$scratch/tgz/$(basename "$tgz" .tar.gz)
for file in LICENSE README.md; do
  [ -f "$top/$file" ] || fail "tgz: no $file"
done
grep -q 'Apache License' "$top/LICENSE" || fail "tgz: LICENSE is not the Apache License"
check_tree tgz "$top"
check_sbom tgz "$top/nodestamp.spdx.json"

echo "package_test: $(basename "$deb"), $(basename "$rpm") and $(basename "$tgz") install and run"
