#!/bin/sh
# Builds the Release type, the one users build, with the tests and warnings as errors in
# build-release-tests/, and runs the whole suite there, two tests at a time: GCC's -O3 finds
# warnings that the default type does not. CI then compares this build's artifacts with a clean
# build's (scripts/reproducible.sh). Extra arguments go to ctest (for example -R Inventory).
set -eu
cd "$(dirname "$0")/.."
sh scripts/bootstrap.sh
cmake -S . -B build-release-tests -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_WERROR=ON \
  -DNODESTAMP_BUILD_BENCHMARKS=OFF
cmake --build build-release-tests -j2
ctest --test-dir build-release-tests -j2 --output-on-failure "$@"
