#!/bin/sh
# Builds the libFuzzer targets (clang 16 with AddressSanitizer and UndefinedBehaviorSanitizer, no
# recovery, warnings as errors) in build-fuzz/ and runs every fuzz/<name>_fuzz.cc target for a bounded time, two at a
# time (each runs on one core), seeded from fuzz/corpus/<name>/. Fails when a target crashes, hangs
# or leaks; the input that did it is left in build-fuzz/artifacts/, and the target's output is
# printed.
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
  -DNODESTAMP_FUZZ=ON -DNODESTAMP_WERROR=ON -DNODESTAMP_BUILD_TESTS=OFF \
  -DNODESTAMP_BUILD_BENCHMARKS=OFF
# The fuzz targets and what they link, not the programs and the library.
cmake --build build-fuzz -j2 --target nodestamp_fuzz_targets

mkdir -p build-fuzz/artifacts build-fuzz/logs
# Starts one target in the background; its output goes to build-fuzz/logs/<name>.log.
start() {
  name=$1
  mkdir -p "build-fuzz/corpus/$name"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  echo "fuzz: $name for ${seconds}s"
  # shellcheck disable=SC2086 # seeds is one directory or nothing
  "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$name-" \
    "build-fuzz/corpus/$name" $seeds >"build-fuzz/logs/$name.log" 2>&1 &
}
# Waits for one started target; prints its final statistics, or its whole output when it failed.
finish() {
  name=$1
  pid=$2
  if wait "$pid"; then
    grep '^stat::' "build-fuzz/logs/$name.log" | sed "s/^/fuzz: $name /"
  else
    cat "build-fuzz/logs/$name.log" >&2
    echo "fuzz: $name found a fault (input in build-fuzz/artifacts/)" >&2
    failed="$failed $name"
  fi
}

failed=""
set -- fuzz/*_fuzz.cc
while [ $# -gt 0 ]; do
  first=$(basename "$1" _fuzz.cc)
  start "$first"
  first_pid=$!
  second=""
  if [ $# -gt 1 ]; then
    second=$(basename "$2" _fuzz.cc)
    start "$second"
    second_pid=$!
  fi
  finish "$first" "$first_pid"
  [ -z "$second" ] || finish "$second" "$second_pid"
  shift
  [ $# -eq 0 ] || shift
done
if [ -n "$failed" ]; then
  echo "fuzz: faults found by:$failed" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding"
