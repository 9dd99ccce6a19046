#!/bin/sh
# Builds the libFuzzer targets (clang 16 with AddressSanitizer and UndefinedBehaviorSanitizer, no
# recovery) in build-fuzz/ and runs every fuzz/<name>_fuzz.cc target for a bounded time, seeded
# from fuzz/corpus/<name>/. Fails at the first target that crashes, hangs or leaks; the input that
# did it is left in build-fuzz/artifacts/.
#
#   scripts/fuzz.sh [seconds per target]     (default 30)
#
# New inputs the fuzzer finds go to build-fuzz/corpus/<name>/, so the committed seeds stay small.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
case "$seconds" in
  '' | *[!0-9]*) echo "fuzz: seconds per target must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

sh scripts/bootstrap.sh clang-16 libclang-rt-16-dev

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNODESTAMP_FUZZ=ON -DNODESTAMP_BUILD_TESTS=OFF -DNODESTAMP_BUILD_BENCHMARKS=OFF
cmake --build build-fuzz -j2

mkdir -p build-fuzz/artifacts
for source in fuzz/*_fuzz.cc; do
  name=$(basename "$source" _fuzz.cc)
  mkdir -p "build-fuzz/corpus/$name"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  echo "fuzz: $name for ${seconds}s"
  # shellcheck disable=SC2086 # seeds is one directory or nothing
  "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
    "build-fuzz/corpus/$name" $seeds
done
echo "fuzz: every target ran ${seconds}s without a finding"
