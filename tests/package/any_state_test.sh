#!/bin/sh
# cpack works from any state of a build tree: with the files that only a build makes for the
# packages gone (the library's Debian control files and the C library version it depends on, the
# bills of materials, the changelog, the compressed manual pages), cpack builds them again and makes
# the .deb and .rpm packages, and libnodestamp1 depends on the C library version the build found.
# Usage: any_state_test.sh <build directory> <deb architecture>
set -eu
build=$1
deb_arch=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "any_state_test: $*" >&2
  exit 1
}

rm -rf "$build/packaging/libnodestamp1"
rm -f "$build"/packaging/*.spdx.json "$build/packaging/changelog.gz" "$build"/docs/*.gz
cpack --config "$build/CPackConfig.cmake" -G "DEB;RPM" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed on a build tree without the packages' files"; }

for file in packaging/libnodestamp1/glibc-version packaging/nodestamp.spdx.json \
            packaging/libnodestamp.spdx.json packaging/changelog.gz docs/nodestamp.1.gz \
            docs/nodestamp.3.gz; do
  [ -s "$build/$file" ] || fail "cpack did not make $file again"
done
library=$(ls "$scratch"/out/libnodestamp1_*_"$deb_arch".deb) || fail "no libnodestamp1 package"
depends=$(dpkg-deb -f "$library" Depends)
[ "$depends" = "libc6 (>= $(cat "$build/packaging/libnodestamp1/glibc-version"))" ] ||
  fail "libnodestamp1 depends on '$depends'"
ls "$scratch"/out/nodestamp-libs-*.rpm >/dev/null || fail "no nodestamp-libs package"
