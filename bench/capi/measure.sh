#!/usr/bin/env bash
# Prints what the C library costs next to a run of the program:
#   instructions  valgrind --tool=callgrind: one nodestamp_generate and one nodestamp_decode of a
#                 full fingerprint, inclusive, against the whole nodestamp process
#   time          the capi_bench micro-benchmarks, against the mean wall time of 200 runs of the
#                 program
#
#   bench/capi/measure.sh [BUILD_DIR]   (default build-release, configured Release when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
sh scripts/bootstrap.sh valgrind

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  quiet cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_BUILD_TESTS=OFF
fi
quiet cmake --build "$build" -j2 --target capi_bench nodestamp
bench=$build/bench/capi/capi_bench
bin=$build/src/cmd/nodestamp/nodestamp

# Inclusive instruction count of one function in a callgrind profile.
inclusive() {
  callgrind_annotate --inclusive=yes "$1" | awk -v f="$2" '
    index($0, ":" f " ") { gsub(",", "", $1); print $1; exit }'
}
total() {
  callgrind_annotate "$1" | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
}
quiet valgrind --tool=callgrind --callgrind-out-file="$work/library.out" "$bench" --once
quiet valgrind --tool=callgrind --callgrind-out-file="$work/program.out" "$bin"
quiet valgrind --tool=callgrind --callgrind-out-file="$work/program-full.out" "$bin" \
  --full-json-output

start=$(date +%s%N)
for _ in $(seq 200); do "$bin" >/dev/null; done
program_us=$(( ($(date +%s%N) - start) / 200 / 1000 ))

printf '%-44s %14s\n' "instructions per call" "Ir"
printf '%-44s %14s\n' "nodestamp_generate (compact, in-process)" \
  "$(inclusive "$work/library.out" nodestamp_generate)"
printf '%-44s %14s\n' "nodestamp_decode (full fingerprint)" \
  "$(inclusive "$work/library.out" nodestamp_decode)"
printf '%-44s %14s\n' "nodestamp process (compact)" "$(total "$work/program.out")"
printf '%-44s %14s\n' "nodestamp process (--full-json-output)" "$(total "$work/program-full.out")"
echo
printf '%-44s %11s us\n' "nodestamp process, mean wall time of 200" "$program_us"
"$bench" --benchmark_min_time=0.5 2>/dev/null | sed -n '/^Benchmark/,$p'
