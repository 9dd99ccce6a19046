#!/bin/sh
# Builds the OCI image of nodestamp (deploy/container/Containerfile) for each architecture named,
# amd64 and arm64 when none is: a release build of the programs (build-release/ and, cross-built,
# build-aarch64-release/, the README's directories), then the image from its stripped programs,
# written beside the packages as build-release/packages/nodestamp-<version>-amd64.oci.tar and
# build-aarch64-release/packages/nodestamp-<version>-arm64.oci.tar. Prints each image's digest (the
# manifest's, what a registry shows) and sizes. Installs buildah and, for arm64, the cross tools
# when missing (as root, which buildah needs too). The namespace key is the build's default unless
# NODESTAMP_NAMESPACE_KEY_FILE (an absolute path) or NODESTAMP_NAMESPACE_KEY is set in the
# environment, as for scripts/reproducible.sh: the image holds the key as the programs do.
#
#   scripts/image.sh [amd64|arm64]...
set -eu
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- amd64 arm64
sh scripts/bootstrap.sh buildah
key_option=""
if [ -n "${NODESTAMP_NAMESPACE_KEY_FILE:-}" ]; then
  key_option="-DNODESTAMP_NAMESPACE_KEY_FILE=$NODESTAMP_NAMESPACE_KEY_FILE"
elif [ -n "${NODESTAMP_NAMESPACE_KEY:-}" ]; then
  key_option="-DNODESTAMP_NAMESPACE_KEY=$NODESTAMP_NAMESPACE_KEY"
fi
# What is shipped is built by the compiler alone, never through a compiler cache.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER

# The release build directory of an architecture.
build_dir() {
  case $1 in
    amd64) echo build-release ;;
    arm64) echo build-aarch64-release ;;
    *) echo "image: unknown architecture '$1' (amd64 or arm64)" >&2; return 2 ;;
  esac
}

for arch in "$@"; do
  build=$(build_dir "$arch")
  toolchain=""
  if [ "$arch" = arm64 ]; then
    sh scripts/bootstrap-arm64.sh
    toolchain="--toolchain cmake/toolchains/aarch64-linux-gnu.cmake"
  fi
  mkdir -p "$build"
  # shellcheck disable=SC2086 # an empty option is no word at all
  cmake -S . -B "$build" $toolchain -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_BUILD_TESTS=OFF \
    -DNODESTAMP_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_C_COMPILER_LAUNCHER= \
    $key_option >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
  cmake --build "$build" -j2 --target nodestamp_image
done

for arch in "$@"; do
  for image in "$(build_dir "$arch")"/packages/nodestamp-*-"$arch".oci.tar; do
    digest=$(tar -xOf "$image" index.json | sed 's/.*"digest":"\(sha256:[0-9a-f]*\)".*/\1/')
    files=$(tar -xOf "$image" "blobs/sha256/$(tar -xOf "$image" "blobs/sha256/${digest#sha256:}" |
      sed 's/.*"layers":\[{[^}]*"digest":"sha256:\([0-9a-f]*\)".*/\1/')" |
      tar -tvzf - | awk '{ sum += $3 } END { print sum }')
    echo "image $image"
    echo "  digest $digest"
    echo "  archive $(stat -c %s "$image") bytes, files $files bytes uncompressed"
  done
done
