#!/bin/sh
# Checks that the build is reproducible: clones the current commit twice, into two directories of
# different names and depths, makes a clean release build and the packages in each, and compares
# the SHA-256 of every artifact (both executables, the .deb, the .rpm and the .tar.gz). Prints both
# lists; exits 1 when any artifact differs. The key is the build's default unless
# NODESTAMP_NAMESPACE_KEY is set in the environment; SOURCE_DATE_EPOCH, when unset, is taken from
# the last commit by the build itself.
set -eu
cd "$(dirname "$0")/.."
sh scripts/bootstrap.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

key_option=""
if [ -n "${NODESTAMP_NAMESPACE_KEY:-}" ]; then
  key_option="-DNODESTAMP_NAMESPACE_KEY=$NODESTAMP_NAMESPACE_KEY"
fi

# Builds the clone in $1 and writes "sha256  artifact" lines, artifact names relative, to $2.
build_and_hash() {
  src=$1
  git clone -q --no-local . "$src"
  # shellcheck disable=SC2086 # an empty option is no word at all
  cmake -S "$src" -B "$src/build-release" -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_BUILD_TESTS=OFF \
    -DNODESTAMP_BUILD_BENCHMARKS=OFF $key_option >"$src/configure.log" 2>&1 ||
    { cat "$src/configure.log" >&2; exit 1; }
  cmake --build "$src/build-release" -j2 >"$src/build.log" 2>&1 || { cat "$src/build.log" >&2; exit 1; }
  (cd "$src/build-release" && cpack -B packages >cpack.log 2>&1) ||
    { cat "$src/build-release/cpack.log" >&2; exit 1; }
  (cd "$src/build-release" &&
    sha256sum src/cmd/nodestamp/nodestamp src/cmd/nodestamp-inspect/nodestamp-inspect \
      packages/*.deb packages/*.rpm packages/*.tar.gz) >"$2"
}

build_and_hash "$work/a" "$work/first.txt"
build_and_hash "$work/second-build/of/the/same/commit" "$work/second.txt"
echo "first build ($work/a):"
cat "$work/first.txt"
echo "second build ($work/second-build/of/the/same/commit):"
cat "$work/second.txt"
if cmp -s "$work/first.txt" "$work/second.txt"; then
  echo "reproducible: every artifact is byte-identical"
else
  echo "NOT reproducible:" >&2
  diff "$work/first.txt" "$work/second.txt" >&2 || true
  exit 1
fi
