#!/bin/sh
# Checks that the build is reproducible: clones the current commit twice, into two directories of
# different names and depths, makes a clean release build and the packages in each, for x86-64 and
# for 64-bit Arm (cross-built), and compares the SHA-256 of every artifact (both executables, the
# .deb, the .rpm and the .tar.gz of each architecture). Prints both lists; exits 1 when any
# artifact differs. The key is the build's default unless NODESTAMP_NAMESPACE_KEY_FILE (an absolute
# path) or NODESTAMP_NAMESPACE_KEY is set in the environment; SOURCE_DATE_EPOCH, when unset, is
# taken from the last commit by the build itself.
set -eu
cd "$(dirname "$0")/.."
sh scripts/bootstrap-arm64.sh
sh scripts/bootstrap.sh buildah
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

key_option=""
if [ -n "${NODESTAMP_NAMESPACE_KEY_FILE:-}" ]; then
  key_option="-DNODESTAMP_NAMESPACE_KEY_FILE=$NODESTAMP_NAMESPACE_KEY_FILE"
elif [ -n "${NODESTAMP_NAMESPACE_KEY:-}" ]; then
  key_option="-DNODESTAMP_NAMESPACE_KEY=$NODESTAMP_NAMESPACE_KEY"
fi

# Makes a clean release build of the clone in $1 in its directory $2, with the further configure
# options after them, the packages and the image.
release_build() {
  src=$1
  dir=$2
  shift 2
  # shellcheck disable=SC2086 # an empty option is no word at all
  cmake -S "$src" -B "$src/$dir" -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_BUILD_TESTS=OFF \
    -DNODESTAMP_BUILD_BENCHMARKS=OFF $key_option "$@" >"$src/$dir.configure.log" 2>&1 ||
    { cat "$src/$dir.configure.log" >&2; exit 1; }
  cmake --build "$src/$dir" -j2 >"$src/$dir.build.log" 2>&1 ||
    { cat "$src/$dir.build.log" >&2; exit 1; }
  (cd "$src/$dir" && cpack -B packages >cpack.log 2>&1) ||
    { cat "$src/$dir/cpack.log" >&2; exit 1; }
  cmake --build "$src/$dir" --target nodestamp_image >"$src/$dir.image.log" 2>&1 ||
    { cat "$src/$dir.image.log" >&2; exit 1; }
}

# Builds the clone in $1 for x86-64 and for 64-bit Arm and writes "sha256  artifact" lines,
# artifact names relative, to $2.
build_and_hash() {
  src=$1
  git clone -q --no-local . "$src"
  release_build "$src" build-release
  release_build "$src" build-aarch64 --toolchain "$src/cmake/toolchains/aarch64-linux-gnu.cmake"
  for dir in build-release build-aarch64; do
    (cd "$src" &&
      sha256sum $dir/src/cmd/nodestamp/nodestamp $dir/src/cmd/nodestamp-inspect/nodestamp-inspect \
        $dir/packages/*.deb $dir/packages/*.rpm $dir/packages/*.tar.gz $dir/packages/*.oci.tar)
  done >"$2"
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
