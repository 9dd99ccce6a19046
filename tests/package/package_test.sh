#!/bin/sh
# Builds the .deb, .rpm and .tar.gz from a finished build tree, checks each one's metadata, unpacks
# each into a scratch root and runs what it installed: both programs, and the manual pages through
# man; each must carry the software bill of materials. The .deb must also pass lintian without an
# error or a warning. Then the library's packages (libnodestamp1, libnodestamp-dev and
# python3-nodestamp; nodestamp-libs, nodestamp-devel and python3-nodestamp): their relations, the
# manual's example built against the unpacked development package and run on the unpacked library,
# and the unpacked Python module imported over it. The architecture names are the build target's (amd64 and x86_64, or arm64 and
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
rpm=$(only "nodestamp-[0-9]*.$rpm_arch.rpm")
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

# Checks a software bill of materials: SPDX 2.3 JSON naming nodestamp (or libnodestamp) and every
# library linked into its binaries, each with the version this machine's package database gives
# its package (as its versionInfo and in its package URL), and linked statically unless named as
# dynamic. Arguments: what, the file, and for
# the library: libnodestamp glibc.
check_sbom() {
  [ -f "$2" ] || fail "$1: no software bill of materials ${2#"$scratch"/}"
  python3 - "$2" "${3:-nodestamp}" "${4:-}" <<'PY' || fail "$1: the software bill of materials is wrong"
import json, subprocess, sys

document = json.load(open(sys.argv[1]))
own, dynamic = sys.argv[2], sys.argv[3].split()
assert document["spdxVersion"] == "SPDX-2.3", document["spdxVersion"]
packages = {p["name"]: p for p in document["packages"]}
assert set(packages) == {own, "glibc", "libstdc++", "libgcc", "libsodium", "zstd"}, packages
for name, package in packages.items():
    if name == own:
        assert package["licenseDeclared"] == "Apache-2.0"
        continue
    locator = package["externalRefs"][0]["referenceLocator"]
    debian, rest = locator.removeprefix("pkg:deb/debian/").split("@")
    version, _, arch = rest.partition("?arch=")
    # A package of every architecture (a cross toolchain's C library) is named without one.
    owner = f"{debian}:{arch}" if arch else debian
    want = subprocess.run(["dpkg-query", "-W", "-f=${Version}", owner],
                          capture_output=True, text=True, check=True).stdout
    assert package["versionInfo"] == want, (name, package["versionInfo"], want)
    assert version == want, (name, locator, want)
    assert package["licenseDeclared"] != "NOASSERTION", name
links = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
         for r in document["relationships"]}
for name, package in packages.items():
    if name != own:
        link = "DYNAMIC_LINK" if name in dynamic else "STATIC_LINK"
        assert ("SPDXRef-Package-nodestamp", link, package["SPDXID"]) in links, name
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

# The library's packages.
version=$(field Version)
triplet=$rpm_arch-linux-gnu
deb_lib=$(only "libnodestamp1_${version}_$deb_arch.deb")
deb_dev=$(only "libnodestamp-dev_${version}_$deb_arch.deb")
deb_python=$(only "python3-nodestamp_${version}_all.deb")
rpm_lib=$(only "nodestamp-libs-$version-*.$rpm_arch.rpm")
rpm_dev=$(only "nodestamp-devel-$version-*.$rpm_arch.rpm")
rpm_python=$(only "python3-nodestamp-$version-*.noarch.rpm")

# Checks one package's control field: the package, the field, the value wanted.
deb_field() {
  got=$(dpkg-deb --field "$1" "$2")
  [ "$got" = "$3" ] || fail "$(basename "$1"): $2 is '$got', want '$3'"
}
deb_field "$deb_lib" Package libnodestamp1
deb_field "$deb_lib" Section libs
deb_field "$deb_lib" Multi-Arch same
deb_field "$deb_lib" Architecture "$deb_arch"
deb_field "$deb_dev" Package libnodestamp-dev
deb_field "$deb_dev" Depends "libnodestamp1 (= $version)"
deb_field "$deb_dev" Architecture "$deb_arch"
deb_field "$deb_python" Package python3-nodestamp
deb_field "$deb_python" Depends "libnodestamp1, python3:any"
dpkg-deb --info "$deb_lib" triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "libnodestamp1: no ldconfig trigger"
dpkg-deb --info "$deb_lib" symbols >"$scratch/symbols"
head -n 1 "$scratch/symbols" | grep -qx 'libnodestamp.so.1 libnodestamp1 #MINVER#' ||
  fail "libnodestamp1: the symbols file does not name libnodestamp.so.1"
grep -qx " nodestamp_inventory_match@Base $version" "$scratch/symbols" ||
  fail "libnodestamp1: the symbols file lacks nodestamp_inventory_match"
lintian --allow-root --fail-on error,warning "$deb_lib" "$deb_dev" "$deb_python" \
  >"$scratch/lintian.txt" 2>&1 ||
  { cat "$scratch/lintian.txt" >&2; fail "library packages: lintian found errors or warnings"; }

# Checks an unpacked set of library packages: the files where the format puts them, the manual's
# example built with pkg-config against them and run on the unpacked library, the Python module
# imported over it. Arguments: what, the root, the library directory, the module directory.
check_library() {
  what=$1
  root=$2
  libdir=$root/usr/$3
  library=$libdir/libnodestamp.so.1
  for file in "$library" "$libdir/libnodestamp.so" "$libdir/libnodestamp.a" \
    "$libdir/pkgconfig/nodestamp.pc" "$libdir/cmake/nodestamp/nodestampConfig.cmake" \
    "$root/usr/include/nodestamp/nodestamp.h" "$root/usr/share/man/man3/nodestamp.3.gz" \
    "$root/usr/$4/nodestamp/__init__.py"; do
    [ -e "$file" ] || fail "$what: no ${file#"$root"/}"
  done
  [ -z "$(find "$root/usr/include" -name '*.h' ! -name nodestamp.h)" ] ||
    fail "$what: installs a header besides nodestamp.h"
  readelf -d "$library" | grep -q 'SONAME.*\[libnodestamp.so.1\]' || fail "$what: wrong SONAME"
  MANWIDTH=80 man --warnings -l "$root/usr/share/man/man3/nodestamp.3.gz" >/dev/null 2>"$scratch/man.err"
  [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "$what: nodestamp.3 warned"; }
  if [ -n "$emulator" ]; then
    echo "package_test: $what: a cross build's library is not loaded here; example and module skipped"
    return
  fi
  mkdir -p "$scratch/example"
  sed -n '/^\.EX$/,/^\.EE$/p' "$(dirname "$0")/../../docs/nodestamp.3" | sed '1d;$d' |
    sed 's/\\e/\\/g' >"$scratch/example/example.c"
  # shellcheck disable=SC2046 # pkg-config's output is a list of words
  cc -std=c99 -Wall -Werror "$scratch/example/example.c" -o "$scratch/example/example" \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --define-prefix --cflags --libs nodestamp) ||
    fail "$what: the manual's example does not build against the package"
  LD_LIBRARY_PATH=$libdir "$scratch/example/example" >"$scratch/example/out.txt" 2>&1 ||
    { cat "$scratch/example/out.txt" >&2; fail "$what: the manual's example failed"; }
  grep -q '^refused: ' "$scratch/example/out.txt" || fail "$what: the example did not finish"
  NODESTAMP_LIBRARY=$library PYTHONPATH=$root/usr/$4 PYTHONDONTWRITEBYTECODE=1 python3 -c '
import nodestamp, sys
text = nodestamp.generate(bytes(32))
assert text.startswith("QX1-"), text
nodestamp.compare(text, text)
inventory = nodestamp.Inventory.parse("this " + text + "\n")
assert len(inventory) == 1
inventory.match(text)
' || fail "$what: the Python module does not work over the library"
  rm -rf "$scratch/example"
}
mkdir "$scratch/libdeb"
for package in "$deb_lib" "$deb_dev" "$deb_python"; do dpkg -x "$package" "$scratch/libdeb"; done
[ "$(stat -c %a "$scratch/libdeb/usr/lib/$triplet/libnodestamp.so.$version")" = 644 ] ||
  fail "libnodestamp1: the library's mode is not 644"
check_sbom libnodestamp1 "$scratch/libdeb/usr/share/doc/libnodestamp1/libnodestamp1.spdx.json" \
  libnodestamp glibc
check_library deb "$scratch/libdeb" "lib/$triplet" lib/python3/dist-packages

rpm -qp --requires "$rpm_dev" 2>/dev/null | grep -qx "nodestamp-libs = $version" ||
  fail "nodestamp-devel: does not require nodestamp-libs = $version"
rpm -qp --requires "$rpm_python" 2>/dev/null | grep -qx nodestamp-libs ||
  fail "python3-nodestamp (rpm): does not require nodestamp-libs"
mkdir "$scratch/librpm"
for package in "$rpm_lib" "$rpm_dev" "$rpm_python"; do
  (cd "$scratch/librpm" && rpm2cpio "$package" | cpio -idm --quiet) ||
    fail "$(basename "$package") cannot be unpacked"
done
check_sbom nodestamp-libs "$scratch/librpm/usr/share/doc/nodestamp-libs/nodestamp-libs.spdx.json" \
  libnodestamp glibc
python_dir=$(cd "$scratch/librpm/usr" && echo lib/python3*/site-packages)
check_library rpm "$scratch/librpm" lib64 "$python_dir"

echo "package_test: $(basename "$deb"), $(basename "$rpm") and $(basename "$tgz") install and run"
echo "package_test: the library's packages install and work: $(basename "$deb_lib"), \
$(basename "$deb_dev"), $(basename "$deb_python"), $(basename "$rpm_lib"), $(basename "$rpm_dev"), \
$(basename "$rpm_python")"
