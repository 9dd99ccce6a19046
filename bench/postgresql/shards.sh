#!/usr/bin/env bash
# Measures an inventory partitioned over two shards (scripts/pg-shards.sh: a coordinator and two
# shards, three servers on this one machine, so the figures show the cost of the machinery, not a
# gain) beside the same rows in one table of the coordinator, on the inventories of bench.sh,
# regular and hot. For each it prints: the load through the partitioned table (nodestamp-inspect
# export into COPY into a staging table, then INSERT ... SELECT, rows routed to the shards by
# postgres_fdw in batches); QUERIES queries in one session,
# each timed, as median and 99th percentile, over the shards and over the one table; the first
# query over the shards alone (it opens the connections); the time of one shard's own share (the
# aggregate run on the shard); the rows a shard reads for a query (those that share a digest with
# it) and the bytes it ships (one row a query, its partial answer), the largest of each.
#
#   bench/postgresql/shards.sh [SIZE [QUERIES]]     (default: 100000 1000)
#
# KINDS="regular" or KINDS="hot" measures one inventory only.
# Not part of the test suite: run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/postgresql/setup.sh
. bench/postgresql/setup.sh "$@"

for kind in ${KINDS:-regular hot}; do
  inputs "$kind" "$kind"
  echo "== $kind inventory, $size lines, $count queries, two shards"
  # shellcheck disable=SC2016 # the script is expanded by the inner shell
  sh scripts/pg-shards.sh --build "$build" --table fleet bash -c '
    set -euo pipefail
    inspect=$1 inventory=$2 queries=$3 size=$4
    psql() { command psql -X -q -v ON_ERROR_STOP=1 "$@"; }
    shard() { port=$1; shift; command psql -X -q -v ON_ERROR_STOP=1 -p "$port" "$@"; }
    # COPY into a partitioned table with foreign partitions sends one row a round trip on
    # PostgreSQL 15; INSERT ... SELECT sends batch_size rows at once.
    psql -c "CREATE UNLOGGED TABLE staging (LIKE fleet)"
    start=$(date +%s.%N)
    "$inspect" export "$inventory" | psql -c "\\copy staging FROM STDIN"
    psql -c "INSERT INTO fleet SELECT * FROM staging"
    load=$(echo "$(date +%s.%N) - $start" | bc)
    echo "load through the partitioned table (COPY into a staging table, INSERT ... SELECT):" \
         "$size rows in $load s, $(echo "$size / $load" | bc) rows a second"
    for port in $NODESTAMP_SHARD1_PORT $NODESTAMP_SHARD2_PORT; do
      shard "$port" -c "CREATE TABLE queries (line bigint, name text, fingerprint nodestamp)"
      "$inspect" export "$queries" | shard "$port" -c "\\copy queries FROM STDIN"
      shard "$port" -c "VACUUM ANALYZE"
    done
    psql -c "CREATE TABLE queries (line bigint, name text, fingerprint nodestamp)" \
         -c "CREATE TABLE one (line bigint NOT NULL, name text NOT NULL,
                               fingerprint nodestamp NOT NULL)"
    "$inspect" export "$queries" | psql -c "\\copy queries FROM STDIN"
    psql -c "INSERT INTO one SELECT * FROM staging" -c "DROP TABLE staging"
    psql -c "CREATE INDEX ON one USING gin (fingerprint)" -c "VACUUM ANALYZE"
    timed() {  # what, port, statement over q.fingerprint
      command psql -X -q -v ON_ERROR_STOP=1 -p "$2" -At <<SQL
CREATE TEMP TABLE timings (n int, ms double precision);
DO \$body\$
DECLARE
  q record;
  t timestamptz;
  n int := 0;
BEGIN
  FOR q IN SELECT fingerprint FROM queries ORDER BY line LOOP
    t := clock_timestamp();
    $3;
    n := n + 1;
    INSERT INTO timings VALUES (n, extract(epoch FROM clock_timestamp() - t) * 1000);
  END LOOP;
END \$body\$;
SELECT format(\$\$$1: median %s ms, 99th percentile %s ms, mean %s ms, first %s ms\$\$,
              round(percentile_cont(0.5) WITHIN GROUP (ORDER BY ms)::numeric, 3),
              round(percentile_cont(0.99) WITHIN GROUP (ORDER BY ms)::numeric, 3),
              round(avg(ms)::numeric, 3), round(max(ms) FILTER (WHERE n = 1)::numeric, 3))
  FROM timings;
SQL
    }
    timed "over two shards" "$PGPORT" "PERFORM nodestamp_match(\$\$fleet\$\$, q.fingerprint)"
    timed "one table, on the coordinator" "$PGPORT" \
      "PERFORM nodestamp_match(\$\$one\$\$, q.fingerprint)"
    timed "one shard'"'"'s share, on the shard" "$NODESTAMP_SHARD1_PORT" \
      "PERFORM nodestamp_match_part(line, name, fingerprint, q.fingerprint, 2, \$\${1,8}\$\$)
         FROM fleet_1 WHERE fingerprint && q.fingerprint"
    shard "$NODESTAMP_SHARD1_PORT" -At -c "
      SELECT format(\$\$rows a shard reads for a query: median %s, largest %s;\$\$ ||
                    \$\$ bytes it ships: median %s, largest %s (one row)\$\$,
                    percentile_disc(0.5) WITHIN GROUP (ORDER BY n), max(n),
                    percentile_disc(0.5) WITHIN GROUP (ORDER BY b), max(b))
      FROM queries q, LATERAL (
        SELECT count(*) AS n,
               octet_length(nodestamp_match_part(line, name, fingerprint, q.fingerprint, 2,
                                                 \$\${1,8}\$\$)) AS b
        FROM fleet_1 WHERE fingerprint && q.fingerprint) s"
  ' bench "$inspect" "$inventory" "$queries" "$size"
done
