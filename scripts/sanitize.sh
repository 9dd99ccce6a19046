#!/bin/sh
# Builds every target with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs
# the whole test suite there, two tests at a time. Any sanitizer report ends the test that raised it, so the run passes
# only when the suite is clean. Extra arguments go to ctest (for example -R Normalize).
set -eu
cd "$(dirname "$0")/.."
sh scripts/bootstrap.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DNODESTAMP_SANITIZE=ON -DNODESTAMP_WERROR=ON \
  -DNODESTAMP_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j2
# A test ends at its first finding (no recovery); these options add checks and stack traces. Leak
# checking is on by default.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS UBSAN_OPTIONS
ctest --test-dir build-asan -j2 --output-on-failure "$@"
