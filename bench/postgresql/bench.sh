#!/usr/bin/env bash
# Measures the PostgreSQL extension on synthetic inventories (tools/fleet/make_inventory, compact
# lines, 1% cloned machine identifiers, 5% later sightings), once regular and once hot (one product
# UUID on 10% of the machines, one machine identifier on 2%, one board serial on 1%), in a
# throw-away cluster made by pg_virtualenv that loads the extension from a staging copy of a release
# build. For each it prints: the load (nodestamp-inspect export into COPY) in rows a second; the
# table's size per row; the GIN index's build time and size; and QUERIES queries in one session
# (SELECT nodestamp_match('fleet', q) FROM queries), each timed, as median, 99th percentile and
# mean, beside the wall time of nodestamp-inspect match answering the same queries (reading the
# inventory included). The hot inventory's queries are the hot mix of scripts/fleet_bench.sh: half
# enrolled machines of hot families, and half of the rest strangers that carry one hot digest.
#
#   bench/postgresql/bench.sh [SIZE [QUERIES]]     (default: 100000 1000)
#
# Targets for 1,000,000 lines: load at least 100,000 rows a second; a query's median at most
# 0.5 ms on the regular inventory and 2 ms on the hot one, its 99th percentile at most 20 ms.
# Not part of the test suite: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/postgresql/setup.sh
. bench/postgresql/setup.sh "$@"

work=$(mktemp -d /tmp/nodestamp-pg-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/stage cmake --install "$build" --component postgresql --prefix /usr >/dev/null
chmod -R a+rX "$work"
pkglib=$(pg_config --pkglibdir)
major=$(pg_config --version | sed 's/^PostgreSQL \([0-9]*\).*/\1/')

for kind in regular hot; do
  if [ "$kind" = hot ]; then
    inputs hot hot-mix --hot-family=0.5 --unknown=0.5 --unknown-hot=0.5
  else
    inputs regular regular-mix
  fi
  start=$(date +%s.%N)
  "$inspect" match "$inventory" <"$queries" >/dev/null || true
  inspect_wall=$(echo "$(date +%s.%N) - $start" | bc)
  echo "== $kind inventory, $size lines, $count queries"
  # shellcheck disable=SC2016 # the script is expanded by the inner shell
  pg_virtualenv -t -v "$major" -o "extension_destdir=$work/stage" \
    -o "dynamic_library_path=$work/stage$pkglib:$pkglib" -o shared_buffers=1GB \
    bash -c '
      set -euo pipefail
      inspect=$1 inventory=$2 queries=$3 size=$4
      psql() { command psql -X -q -v ON_ERROR_STOP=1 "$@"; }
      psql -c "CREATE EXTENSION nodestamp" \
           -c "CREATE TABLE fleet (line bigint, name text, fingerprint nodestamp)" \
           -c "CREATE TABLE queries (line bigint, name text, fingerprint nodestamp)"
      start=$(date +%s.%N)
      "$inspect" export "$inventory" | psql -c "\\copy fleet FROM STDIN"
      load=$(echo "$(date +%s.%N) - $start" | bc)
      "$inspect" export "$queries" | psql -c "\\copy queries FROM STDIN"
      psql -c "VACUUM ANALYZE fleet" -c "VACUUM ANALYZE queries"
      echo "load: $size rows in $load s, $(echo "$size / $load" | bc) rows a second"
      psql -At -c "SELECT format(\$\$table: %s MiB, %s bytes a row (fingerprint column %s bytes)\$\$,
                     pg_table_size(\$\$fleet\$\$) >> 20, pg_table_size(\$\$fleet\$\$) / count(*),
                     round(avg(pg_column_size(fingerprint)))) FROM fleet"
      start=$(date +%s.%N)
      psql -c "CREATE INDEX fleet_gin ON fleet USING gin (fingerprint)"
      index=$(echo "$(date +%s.%N) - $start" | bc)
      psql -At -c "SELECT format(\$\$GIN index: built in $index s, %s MiB\$\$,
                     pg_relation_size(\$\$fleet_gin\$\$) >> 20)"
      psql -At <<SQL
-- Each query timed in one statement that writes nothing until the end, so that every query sees
-- one snapshot, as in SELECT nodestamp_match(...) FROM queries.
CREATE TEMP TABLE timings AS
  SELECT extract(epoch FROM t.after - t.before) * 1000 AS ms, t.m IS NOT NULL AS answered
  FROM (SELECT line, clock_timestamp() AS before, nodestamp_match(\$\$fleet\$\$, fingerprint) AS m,
               clock_timestamp() AS after
        FROM (SELECT line, fingerprint FROM queries ORDER BY line OFFSET 0) AS q) AS t;
SELECT format(\$\$queries: %s, median %s ms, 99th percentile %s ms, mean %s ms, total %s s\$\$,
              count(*), round(percentile_cont(0.5) WITHIN GROUP (ORDER BY ms)::numeric, 3),
              round(percentile_cont(0.99) WITHIN GROUP (ORDER BY ms)::numeric, 3),
              round(avg(ms)::numeric, 3), round((sum(ms) / 1000)::numeric, 2)) FROM timings;
SQL
    ' bench "$inspect" "$inventory" "$queries" "$size" 2>&1 | grep -v "^20[0-9][0-9]-\|^Creating\|^Dropping\|^\*\*\*"
  echo "nodestamp-inspect match, the same queries: $inspect_wall s wall (reading and indexing included)"
done
