# shellcheck shell=bash
# What the PostgreSQL benchmarks share; sourced by bench.sh and shards.sh from the top of the
# source tree, with their arguments SIZE and QUERIES.
#
# Sets size and count from the arguments; builds nodestamp-inspect, make_inventory and the
# extension in a release build in build-bench/, or takes the build named by NODESTAMP_BENCH_BUILD
# as it is (build); sets inspect, and data, the directory the inputs are kept in between runs.
#
#   inputs KIND QUERY_SET [QUERY_OPTION...]
#
# sets inventory and queries to the files of the KIND inventory (regular or hot, of size lines) and
# of its count queries, made with the inventory's options and the QUERY_OPTIONs and named by
# QUERY_SET; each is made once and kept in data.
size=${1:-100000}
count=${2:-1000}

sh scripts/bootstrap.sh bc
build=${NODESTAMP_BENCH_BUILD:-build-bench}
if [ -z "${NODESTAMP_BENCH_BUILD:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_BUILD_TESTS=OFF \
    -DNODESTAMP_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j2 --target make_inventory nodestamp-inspect nodestamp_postgresql \
    >/dev/null
fi
data=$build/postgresql-bench
mkdir -p "$data"
# shellcheck disable=SC2034 # used by the sourcing script
inspect=$PWD/$build/src/cmd/nodestamp-inspect/nodestamp-inspect

inputs() {
  local kind=$1 set=$2 options="--clones=0.01 --replaced=0.05"
  shift 2
  [ "$kind" = hot ] && options+=" --hot-uuid=0.1 --hot-machine-id=0.02 --hot-board-serial=0.01"
  inventory=$PWD/$data/inventory-$kind-$size.txt
  queries=$PWD/$data/queries-$set-$size-$count.txt
  # shellcheck disable=SC2086 # options are separate words
  [ -f "$inventory" ] || "$build/tools/fleet/make_inventory" --lines="$size" $options >"$inventory"
  # shellcheck disable=SC2086
  [ -f "$queries" ] || "$build/tools/fleet/make_inventory" --queries="$count" --lines="$size" \
    $options "$@" >"$queries"
}
