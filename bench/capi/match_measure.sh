#!/usr/bin/env bash
# Prints what one query costs through nodestamp_inventory_match next to nodestamp-inspect match, on
# synthetic inventories of tools/fleet/make_inventory (compact lines; the queries are later
# sightings, a share of them with a replaced part or never enrolled):
#   instructions  valgrind --tool=callgrind, whole process with Q queries less the same with one,
#                 divided by Q-1: decoding, matching and answering one query (10,000 lines,
#                 Q = 1,000)
#   time          match_bench's wall time of the matching calls alone, one after another on one
#                 thread, next to the program's wall time with 100,000 queries less its wall time
#                 with one, divided (100,000 lines; the program matches on every core)
#
#   bench/capi/match_measure.sh [BUILD_DIR]   (default build-release, configured Release when
#                                             missing)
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
quiet cmake --build "$build" -j2 --target match_bench make_inventory nodestamp-inspect
bench=$build/bench/capi/match_bench
inspect=$build/src/cmd/nodestamp-inspect/nodestamp-inspect
make=$build/tools/fleet/make_inventory

total() {
  callgrind_annotate "$1" | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }'
}
# Nanoseconds a command takes, its output discarded.
wall() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null || [ $? -le 1 ]
  echo $(($(date +%s%N) - start))
}

"$make" --lines=10000 >"$work/small.txt"
"$make" --lines=10000 --queries=1000 >"$work/small-queries.txt"
head -n 1 "$work/small-queries.txt" >"$work/one-query.txt"
# Instructions of a whole run: NAME, the file for standard input, the command.
# (nodestamp-inspect match exits 1 when some query did not match.)
grind() {
  local status=0
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" "${@:3}" <"$2" >"$work/log" 2>&1 ||
    status=$?
  [ "$status" -le 1 ] || { cat "$work/log" >&2; exit 1; }
  total "$work/$1.out"
}
lib_many=$(grind lib-many /dev/null "$bench" "$work/small.txt" "$work/small-queries.txt")
lib_one=$(grind lib-one /dev/null "$bench" "$work/small.txt" "$work/one-query.txt")
prog_many=$(grind prog-many "$work/small-queries.txt" "$inspect" match "$work/small.txt")
prog_one=$(grind prog-one "$work/one-query.txt" "$inspect" match "$work/small.txt")
printf '%-58s %12s\n' "instructions per query (10,000 lines, 1,000 queries)" "Ir"
printf '%-58s %12d\n' "nodestamp_inventory_match (C caller, one thread)" \
  $(((lib_many - lib_one) / 999))
printf '%-58s %12d\n' "nodestamp-inspect match (queries on standard input)" \
  $(((prog_many - prog_one) / 999))

"$make" --lines=100000 >"$work/large.txt"
"$make" --lines=100000 --queries=100000 >"$work/large-queries.txt"
head -n 1 "$work/large-queries.txt" >"$work/one-query.txt"
echo
echo "wall time per query (100,000 lines, 100,000 queries, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-58s ' "nodestamp_inventory_match (C caller, one thread)"
"$bench" "$work/large.txt" "$work/large-queries.txt" | sed 's/.*: //'
many=$(wall sh -c 'exec "$0" match "$1" <"$2"' "$inspect" "$work/large.txt" "$work/large-queries.txt")
one=$(wall sh -c 'exec "$0" match "$1" <"$2"' "$inspect" "$work/large.txt" "$work/one-query.txt")
printf '%-58s %d ns per query\n' "nodestamp-inspect match (all cores, with its output)" \
  $(((many - one) / 99999))
