#!/usr/bin/env bash
# Measures nodestamp-inspect's inventory commands on synthetic inventories of 100,000 and
# 1,000,000 lines (tools/fleet/make_inventory, compact lines, 1% cloned machine identifiers, 5%
# later sightings with a replaced disk or network card) and 100,000 queries against each. For
# each size it prints fleet_bench's figures (read and index, decode and match of the queries,
# clones; time, processor time and peak RSS of each step), then the wall time and peak RSS of the
# two commands as a user runs them, and of summary in each of its forms, from /usr/bin/time -v.
# Targets for 1,000,000 lines: reading and indexing at most 10 s and 1 GiB, 100,000 queries at
# most 2 s, clones at most 10 s, summary at most 1 s more than reading and indexing.
#
#   scripts/fleet_bench.sh [SIZE...]     (default: 100000 1000000)
#
# The inventories are kept in build/fleet-bench/ between runs. Not part of the test suite: run
# it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

sh scripts/bootstrap.sh time
cmake -S . -B build >/dev/null
cmake --build build -j2 --target make_inventory fleet_bench nodestamp-inspect >/dev/null

data=build/fleet-bench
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

for size in "${sizes[@]}"; do
  inventory=$data/inventory-$size.txt
  queries=$data/queries-$size.txt
  [ -s "$inventory" ] || build/tools/fleet/make_inventory --lines="$size" >"$inventory"
  [ -s "$queries" ] || build/tools/fleet/make_inventory --lines="$size" --queries=100000 >"$queries"
  echo "== $size lines ($(du -m "$inventory" | cut -f1) MiB), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  build/bench/fleet/fleet_bench "$inventory" "$queries"
  measure "nodestamp-inspect clones (read, index, clones)" \
    build/src/cmd/nodestamp-inspect/nodestamp-inspect clones "$inventory"
  measure "nodestamp-inspect match (read, index, 100000 queries)" \
    sh -c 'exec build/src/cmd/nodestamp-inspect/nodestamp-inspect match "$1" <"$2"' - "$inventory" "$queries"
  for form in "" --json "--html=$data/summary-$size.html"; do
    # shellcheck disable=SC2086 # an empty form is no argument
    measure "nodestamp-inspect summary${form:+ ${form%%=*}} (read, index, clones, counts)" \
      build/src/cmd/nodestamp-inspect/nodestamp-inspect summary $form "$inventory"
  done
done
