#!/bin/sh
# Builds the Release type, the one users build, with the tests and warnings as errors in
# build-release-tests/, and runs the whole suite there: GCC's -O3 finds warnings that the default
# type does not. Extra arguments go to ctest (for example -R Inventory).
set -eu
cd "$(dirname "$0")/.."
sh scripts/bootstrap.sh
cmake -S . -B build-release-tests -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_WERROR=ON \
  -DNODESTAMP_BUILD_BENCHMARKS=OFF
cmake --build build-release-tests -j2
ctest --test-dir build-release-tests --output-on-failure "$@"
