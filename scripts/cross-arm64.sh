#!/bin/sh
# CI's 64-bit Arm stage: installs the cross tools (scripts/bootstrap-arm64.sh), cross-builds
# everything for aarch64 as Release (what ships) with the tests and warnings as errors, with the
# project's toolchain file (the PostgreSQL extension included, against Debian's arm64 server
# headers), and runs the whole aarch64 suite under the user-mode emulator, two tests
# at a time: the unit tests, the end-to-end machines (as root) and the packages. CI then compares
# this build's artifacts with a clean build's (scripts/reproducible.sh). Prints how long the build
# and the tests took. Extra arguments go to ctest.
#
#   scripts/cross-arm64.sh [BUILD_DIR [CTEST_ARGUMENT...]]     (default: build-aarch64)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-aarch64}
[ $# -eq 0 ] || shift
sh scripts/bootstrap-arm64.sh
start=$(date +%s)
cmake -S . -B "$build" --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_WERROR=ON -DNODESTAMP_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j2
# The PostgreSQL extension's package is one of the arm64 artifacts: its absence is a fault here.
[ -f "$build/src/postgresql/lib/nodestamp.so" ] ||
  { echo "cross-arm64: the PostgreSQL extension was not built (see the configure output)" >&2; exit 1; }
built=$(date +%s)
ctest --test-dir "$build" -j2 --output-on-failure "$@"
done=$(date +%s)
echo "cross-arm64: build $((built - start)) s, tests under emulation $((done - built)) s"
