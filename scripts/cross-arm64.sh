#!/bin/sh
# CI's 64-bit Arm stage: installs the cross tools (scripts/bootstrap-arm64.sh), cross-builds
# everything for aarch64 with the project's toolchain file, and runs the whole aarch64 suite under
# the user-mode emulator: the unit tests, the end-to-end machines (as root) and the packages. Prints
# how long the build and the tests took.
#
#   scripts/cross-arm64.sh [BUILD_DIR]     (default: build-aarch64)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-aarch64}
sh scripts/bootstrap-arm64.sh
start=$(date +%s)
cmake -S . -B "$build" --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
  -DNODESTAMP_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j2
built=$(date +%s)
ctest --test-dir "$build" --output-on-failure
done=$(date +%s)
echo "cross-arm64: build $((built - start)) s, tests under emulation $((done - built)) s"
