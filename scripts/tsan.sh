#!/bin/sh
# Builds the tests labelled "threads" with ThreadSanitizer in build-tsan/ and runs them. Any data
# race or other report fails the test that raised it. Extra arguments go to ctest.
set -eu
cd "$(dirname "$0")/.."
sh scripts/bootstrap.sh
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DNODESTAMP_TSAN=ON -DNODESTAMP_WERROR=ON \
  -DNODESTAMP_STATIC_DEPENDENCIES=OFF -DNODESTAMP_BUILD_BENCHMARKS=OFF
# Only the test programs with threaded tests, and what they run.
cmake --build build-tsan -j2 --target nodestamp_threads_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export TSAN_OPTIONS
ctest --test-dir build-tsan -L threads -j2 --output-on-failure --no-tests=error "$@"
