#!/bin/sh
# Checks that the build is reproducible: two clean release builds of the current commit, in
# directories of different names and depths, for x86-64 and for 64-bit Arm (cross-built), each with
# its packages, must give the same SHA-256 for every artifact (both executables, the .deb, the
# .rpm and the .tar.gz packages, the PostgreSQL extension's .deb and the OCI image of each
# architecture). Prints both lists; exits 1
# when any artifact differs.
#
#   scripts/reproducible.sh                        clones the commit twice and builds both sides
#   scripts/reproducible.sh X86_BUILD ARM64_BUILD  takes two finished Release builds of this
#                                                  checkout (with or without the tests) as the
#                                                  first side and clones the commit once for the
#                                                  second; CI passes build (the README's) and
#                                                  build-aarch64
#
# Every build compiles every file itself: no compiler launcher (such as a compiler cache) may serve
# either side. The key is the build's default unless NODESTAMP_NAMESPACE_KEY_FILE (an absolute
# path) or NODESTAMP_NAMESPACE_KEY is set in the environment; SOURCE_DATE_EPOCH, when unset, is
# taken from the last commit by the build itself.
set -eu
cd "$(dirname "$0")/.."
if [ $# -ne 0 ] && [ $# -ne 2 ]; then
  echo "usage: scripts/reproducible.sh [X86_BUILD ARM64_BUILD]" >&2
  exit 2
fi
sh scripts/bootstrap-arm64.sh
sh scripts/bootstrap.sh buildah
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
work=$(mktemp -d)
# On the way out, a failure included, the packaging jobs still in the background finish before
# their scratch directory goes, so that none outlives the script.
trap 'wait; rm -rf "$work"' EXIT

key_option=""
if [ -n "${NODESTAMP_NAMESPACE_KEY_FILE:-}" ]; then
  key_option="-DNODESTAMP_NAMESPACE_KEY_FILE=$NODESTAMP_NAMESPACE_KEY_FILE"
elif [ -n "${NODESTAMP_NAMESPACE_KEY:-}" ]; then
  key_option="-DNODESTAMP_NAMESPACE_KEY=$NODESTAMP_NAMESPACE_KEY"
fi

# Makes a clean release build of the clone in $1 in its directory $2, with the further configure
# options after them.
release_build() {
  src=$1
  dir=$2
  shift 2
  # shellcheck disable=SC2086 # an empty option is no word at all
  cmake -S "$src" -B "$src/$dir" -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_WERROR=ON \
    -DNODESTAMP_BUILD_TESTS=OFF -DNODESTAMP_BUILD_BENCHMARKS=OFF $key_option "$@" >"$src/$dir.configure.log" 2>&1 ||
    { cat "$src/$dir.configure.log" >&2; exit 1; }
  cmake --build "$src/$dir" -j2 >"$src/$dir.build.log" 2>&1 ||
    { cat "$src/$dir.build.log" >&2; exit 1; }
}

# Makes the packages and the image of the build in $1 in its packages/ and writes
# "sha256  architecture/artifact" lines, artifact names relative to the build, for architecture $2.
package_and_hash() {
  rm -rf "$1/packages"
  (cd "$1" && cpack -B packages >cpack.log 2>&1) || { cat "$1/cpack.log" >&2; exit 1; }
  cmake --build "$1" --target nodestamp_image >"$1/image.log" 2>&1 || { cat "$1/image.log" >&2; exit 1; }
  (cd "$1" &&
    sha256sum src/cmd/nodestamp/nodestamp src/cmd/nodestamp-inspect/nodestamp-inspect \
      packages/*.deb packages/*.rpm packages/*.tar.gz packages/*.oci.tar) | sed "s|  |  $2/|"
}

# The builds run one after another, each on both cores; packaging, which runs mostly on one core,
# runs in the background beside the next build.
jobs=""
# background COMMAND...: runs the command as a background job.
background() {
  "$@" &
  jobs="$jobs $!"
}
# Waits for every background job; exits 1 when one failed (it has said why on standard error).
collect() {
  status=0
  for job in $jobs; do wait "$job" || status=1; done
  jobs=""
  [ "$status" -eq 0 ] || exit 1
}
# package_to OUT BUILD ARCHITECTURE...: packages and hashes each build in turn, the lines in OUT.
package_to() {
  out=$1
  shift
  : >"$out"
  while [ $# -ge 2 ]; do
    package_and_hash "$1" "$2" >>"$out"
    shift 2
  done
}
# side OUT SRC DIR ARCHITECTURE [OPTIONS]: builds the clone in SRC in its directory DIR, then
# packages and hashes it in the background, the lines in OUT.
side() {
  out=$1
  src=$2
  dir=$3
  arch=$4
  shift 4
  release_build "$src" "$dir" "$@"
  background package_to "$out" "$src/$dir" "$arch"
}
arm64_toolchain() { echo "--toolchain $1/cmake/toolchains/aarch64-linux-gnu.cmake"; }

# Checks that a given build can stand for a clean release build of the last commit.
check_given() {
  cache=$1/CMakeCache.txt
  [ -f "$cache" ] || { echo "reproducible: $1 is no build directory" >&2; exit 2; }
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" ||
    { echo "reproducible: $1 is not a Release build" >&2; exit 2; }
  if grep -Eq '^CMAKE_(C|CXX)_COMPILER_LAUNCHER:[A-Z]+=.+' "$cache"; then
    echo "reproducible: $1 compiles through a compiler launcher; build it without one" >&2
    exit 2
  fi
}

first=$work/first.txt
second_src=$work/second-build/of/the/same/commit
if [ $# -eq 2 ]; then
  check_given "$1"
  check_given "$2"
  if ! git diff --quiet HEAD; then
    echo "reproducible: the checkout differs from its last commit, which the second build clones" >&2
    exit 2
  fi
  first_where="$(cd "$1" && pwd) and $(cd "$2" && pwd)"
  # Brings the given builds up to date (a no-op after a finished build), then packages them, one
  # after the other, beside the second side's builds.
  cmake --build "$1" -j2 >/dev/null && cmake --build "$2" -j2 >/dev/null
  background package_to "$work/first-given.txt" "$1" x86-64 "$2" arm64
else
  first_src=$work/a
  first_where=$first_src
  git clone -q --no-local . "$first_src"
  side "$work/first-x86-64.txt" "$first_src" build-release x86-64
  # shellcheck disable=SC2046 # two words
  side "$work/first-arm64.txt" "$first_src" build-aarch64 arm64 $(arm64_toolchain "$first_src")
fi
git clone -q --no-local . "$second_src"
side "$work/second-x86-64.txt" "$second_src" build-release x86-64
# shellcheck disable=SC2046 # two words
side "$work/second-arm64.txt" "$second_src" build-aarch64 arm64 $(arm64_toolchain "$second_src")
collect
# Both lists in the order of the artifacts' names.
cat "$work"/first-*.txt | sort -k2 >"$first"
cat "$work"/second-*.txt | sort -k2 >"$work/second.txt"

echo "first build ($first_where):"
cat "$first"
echo "second build ($second_src):"
cat "$work/second.txt"
if cmp -s "$first" "$work/second.txt"; then
  echo "reproducible: every artifact is byte-identical"
else
  echo "NOT reproducible:" >&2
  diff "$first" "$work/second.txt" >&2 || true
  exit 1
fi
