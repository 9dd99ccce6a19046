#!/usr/bin/env bash
# Measures nodestamp-inspect's inventory commands on synthetic inventories of 100,000 and
# 1,000,000 lines (tools/fleet/make_inventory, compact lines, 1% cloned machine identifiers, 5%
# later sightings with a replaced disk or network card) and 100,000 queries against each, for a
# regular inventory and a hot one, where one product UUID is on 10% of the machines, one machine
# identifier on 2% and one board serial on 1%. Besides the usual mix of queries, each kind of
# query is measured on its own, 100,000 of it: machines never enrolled, and on the hot inventory
# known machines of a hot family with their disk or a network card replaced, machines never
# enrolled that carry a hot digest, and the mix of a fleet with hot families (half the first, a
# quarter each of the other two). For each it prints fleet_bench's figures (read and index,
# decode and match of each set of queries with its cost a query, clones; time, processor time and
# peak RSS of each step), then the wall time and peak RSS of the commands as a user runs them
# (clones, match, and summary in each of its forms), from /usr/bin/time -v, and the size of
# clones' output. Targets for 1,000,000 lines: reading and indexing at most 1.2 s and 300 MiB,
# 100,000 queries at most 0.4 s (1 s on the hot inventory, the hot mix included, and each kind of
# query at most 3 times the cost of the usual mix on the regular one), match and clones as run by
# a user at most 5 s each on the hot one, clones' output at most 1 MB; summary at most 1 s more
# than reading and indexing.
#
#   scripts/fleet_bench.sh [SIZE...]     (default: 100000 1000000)
#
# The programs are a release build in build-bench/, where the inventories are kept between runs.
# Not part of the test suite: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

sh scripts/bootstrap.sh time
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_BUILD_TESTS=OFF \
  -DNODESTAMP_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target make_inventory fleet_bench nodestamp-inspect >/dev/null

data=$build/fleet-bench
mkdir -p "$data"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)

# Prints "LABEL: wall W s, peak RSS R MiB" for a command run under /usr/bin/time -v.
measure() {
  local label=$1
  shift
  local log
  log=$(mktemp)
  local status=0
  /usr/bin/time -v "$@" >/dev/null 2>"$log" || status=$?
  if [ "$status" -gt 1 ]; then
    cat "$log" >&2
    rm -f "$log"
    echo "fleet_bench: $label failed with status $status" >&2
    exit 1
  fi
  awk -v label="$label" '
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); wall = (n == 3) ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2] }
    /Maximum resident set size/ { rss = $NF / 1024 }
    END { printf "%s: wall %.2f s, peak RSS %.0f MiB\n", label, wall, rss }' "$log"
  rm -f "$log"
}

hot_options="--hot-uuid=0.1 --hot-machine-id=0.02 --hot-board-serial=0.01"
for size in "${sizes[@]}"; do
  for kind in regular hot; do
    options=""
    [ "$kind" = hot ] && options=$hot_options
    inventory=$data/inventory-$kind-$size.txt
    queries=$data/queries-$kind-$size.txt
    hot_mix=""
    [ "$kind" = hot ] && hot_mix=$data/hot-mix-$kind-$size.txt
    # shellcheck disable=SC2086 # options are separate words
    [ -s "$inventory" ] || "$build"/tools/fleet/make_inventory --lines="$size" $options >"$inventory"
    # The usual mix first, then one file a kind of query: NAME:MAKE_INVENTORY_OPTIONS.
    mixes=("queries:" "unknown:--unknown=1")
    [ "$kind" = hot ] && mixes+=("hot-mix:--hot-family=0.5 --unknown=0.5 --unknown-hot=0.5"
      "hot-family:--hot-family=1 --unknown=0" "unknown-hot:--unknown=1 --unknown-hot=1")
    files=()
    for mix in "${mixes[@]}"; do
      file=$data/${mix%%:*}-$kind-$size.txt
      # shellcheck disable=SC2086 # options are separate words
      [ -s "$file" ] || "$build"/tools/fleet/make_inventory --lines="$size" --queries=100000 \
        $options ${mix#*:} >"$file"
      files+=("$file")
    done
    echo "== $kind, $size lines ($(du -mL "$inventory" | cut -f1) MiB), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
    "$build"/bench/fleet/fleet_bench "$inventory" "${files[@]}"
    measure "nodestamp-inspect clones (read, index, clones)" \
      "$build"/src/cmd/nodestamp-inspect/nodestamp-inspect clones "$inventory"
    echo "nodestamp-inspect clones output: $("$build"/src/cmd/nodestamp-inspect/nodestamp-inspect clones "$inventory" | wc -c) bytes"
    for file in "$queries" ${hot_mix:+"$hot_mix"}; do
      measure "nodestamp-inspect match (read, index, 100000 queries: $(basename "$file" .txt))" \
        sh -c 'exec "$1" match "$2" <"$3"' - "$build"/src/cmd/nodestamp-inspect/nodestamp-inspect \
        "$inventory" "$file"
    done
    for form in "" --json "--html=$data/summary-$kind-$size.html"; do
      # shellcheck disable=SC2086 # an empty form is no argument
      measure "nodestamp-inspect summary${form:+ ${form%%=*}} (read, index, clones, counts)" \
        "$build"/src/cmd/nodestamp-inspect/nodestamp-inspect summary $form "$inventory"
    done
  done
done
