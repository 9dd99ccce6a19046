#!/bin/sh
# An inventory partitioned by name over two shards (scripts/pg-shards.sh: a coordinator and two
# shards on loopback ports) answers exactly what nodestamp-inspect answers for the same inventory
# as a file: generated inventories, regular and hot, loaded through the partitioned table, every
# match, clones and summary answer under several policies compared as JSON values. Each shard
# sends one row a query (the aggregate runs on the shards). A shard that is down, or that has
# another version of the extension or lacks its aggregate, fails the query with an error that
# names it, and nothing is answered.
#
#   shards_test.sh SOURCE BUILD NODESTAMP_INSPECT MAKE_INVENTORY
#
# Exits 77 (skipped) where the servers cannot run.
set -eu
if [ "${1:-}" != --inside ]; then
  source=$1 build=$2
  exec sh "$source/scripts/pg-shards.sh" --build "$build" --table regular --table hot \
    sh "$source/src/postgresql/shards_test.sh" --inside "$@"
fi
source=$2 inspect=$4 make_inventory=$5
work=$(mktemp -d /tmp/nodestamp-shards-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
psql() { command psql -X -q -v ON_ERROR_STOP=1 "$@"; }
# Every comparison is made at once, at the end of the answers (one Python start, not dozens).
checks=0
compare() {  # what, want file, got file
  checks=$((checks + 1))
  cp "$2" "$work/want.$checks"
  mv "$3" "$work/got.$checks"
  printf '%s\t%s\t%s\n' "$1" "$work/want.$checks" "$work/got.$checks" >>"$work/checks"
}
# shellcheck source-path=SCRIPTDIR source=answers.sh
. "$source/src/postgresql/answers.sh"

load() {  # name, make_inventory options...
  name=$1
  shift
  "$make_inventory" --lines=3000 --seed=11 --form=mixed "$@" >"$work/$name.txt"
  "$make_inventory" --queries=300 --lines=3000 --seed=11 --unknown=0.2 "$@" >"$work/$name.q"
  psql -c "CREATE TABLE ${name}_q (line bigint, name text, fingerprint nodestamp)"
  "$inspect" export "$work/$name.txt" | psql -c "\\copy $name FROM STDIN"
  "$inspect" export "$work/$name.q" | psql -c "\\copy ${name}_q FROM STDIN"
  rows=$(psql -At -c "SELECT count(*) FILTER (WHERE tableoid = '${name}_1'::regclass) > 0 AND
                             count(*) FILTER (WHERE tableoid = '${name}_2'::regclass) > 0
                      FROM $name")
  [ "$rows" = t ] || { echo "$name: a shard holds no rows"; exit 1; }
}

load regular --clones=0.05 --renamed=0.05 --replaced=0.1
load hot --clones=0.05 --renamed=0.05 --replaced=0.1 --hot-uuid=0.1 --hot-machine-id=0.1 \
  --hot-board-serial=0.1
# The loaded rows into the shards' GIN indexes proper, out of their pending lists.
for port in "$NODESTAMP_SHARD1_PORT" "$NODESTAMP_SHARD2_PORT"; do
  command psql -X -q -p "$port" -c "VACUUM ANALYZE"
done
[ -n "${QUICK:-}" ] || answers regular 3
[ -n "${QUICK:-}" ] || answers hot 3

# Partitions on this server answer the same, by name (partial answers made here) or by line (where
# a name spans partitions, so every row is read as from one table).
psql -c "CREATE TABLE by_name (LIKE regular) PARTITION BY HASH (name)" \
     -c "CREATE TABLE by_name_0 PARTITION OF by_name FOR VALUES WITH (MODULUS 3, REMAINDER 0)" \
     -c "CREATE TABLE by_name_1 PARTITION OF by_name FOR VALUES WITH (MODULUS 3, REMAINDER 1)" \
     -c "CREATE TABLE by_name_2 PARTITION OF by_name FOR VALUES WITH (MODULUS 3, REMAINDER 2)" \
     -c "CREATE TABLE by_line (LIKE regular) PARTITION BY RANGE (line)" \
     -c "CREATE TABLE by_line_0 PARTITION OF by_line FOR VALUES FROM (MINVALUE) TO (1500)" \
     -c "CREATE TABLE by_line_1 PARTITION OF by_line FOR VALUES FROM (1500) TO (MAXVALUE)" \
     -c "INSERT INTO by_name SELECT * FROM regular" -c "INSERT INTO by_line SELECT * FROM regular" \
     -c "CREATE INDEX ON by_name USING gin (fingerprint)" \
     -c "CREATE INDEX ON by_line USING gin (fingerprint)"
"$inspect" match --json "$work/regular.txt" <"$work/regular.q" >"$work/want" || true
for table in by_name by_line; do
  psql -At -c "SELECT nodestamp_match('$table', fingerprint) FROM regular_q ORDER BY line" \
    >"$work/got"
  compare "$table match" "$work/want" "$work/got"
done
python3 "$source/src/postgresql/compare_json.py" --list "$work/checks"

# The shards run the aggregate: the coordinator's statement ships it whole to each.
query=$(psql -At -c "SELECT fingerprint FROM hot_q ORDER BY line LIMIT 1")
plan=$(psql -At -c "EXPLAIN VERBOSE
  SELECT 0, nodestamp_match_part(line, name, fingerprint, '$query', 2, '{1,8}') FROM ONLY hot_1
    WHERE fingerprint && '$query'
  UNION ALL
  SELECT 1, nodestamp_match_part(line, name, fingerprint, '$query', 2, '{1,8}') FROM ONLY hot_2
    WHERE fingerprint && '$query'")
if [ "$(echo "$plan" | grep -c 'Remote SQL: SELECT [01], public.nodestamp_match_part(')" -ne 2 ] ||
   [ "$(echo "$plan" | grep -c 'Async Foreign Scan')" -ne 2 ]; then
  echo "the partial answers are not made on the shards, concurrently:"
  echo "$plan"
  exit 1
fi
echo "each shard makes its partial answer, concurrently"

# A query that needs a shard that cannot answer fails, naming it, and answers nothing.
fails() {  # what, words the error must hold...
  what=$1
  shift
  if psql -At -c "SELECT nodestamp_match('hot', '$query')" >"$work/out" 2>"$work/err"; then
    echo "$what: answered $(cat "$work/out")"
    exit 1
  fi
  for word in "$@"; do
    grep -qF -- "$word" "$work/err" || {
      echo "$what: the error does not say \"$word\":"
      cat "$work/err"
      exit 1
    }
  done
  [ ! -s "$work/out" ] || { echo "$what: printed an answer"; exit 1; }
  echo "$what: $(head -n 1 "$work/err")"
}
shard2() { command psql -X -q -v ON_ERROR_STOP=1 -p "$NODESTAMP_SHARD2_PORT" "$@"; }
psql -At -c "SELECT nodestamp_match('hot', '$query')" >/dev/null
"$NODESTAMP_SHARDS_CTL" stop shard2
fails "shard2 stopped" 'server "shard2"'
"$NODESTAMP_SHARDS_CTL" start shard2
psql -At -c "SELECT nodestamp_match('hot', '$query')" >/dev/null
version=$(shard2 -At -c "SELECT extversion FROM pg_extension WHERE extname = 'nodestamp'")
shard2 -c "UPDATE pg_extension SET extversion = '0.0.1-other' WHERE extname = 'nodestamp'"
fails "shard2 of another version" 'foreign server "shard2"' '0.0.1-other'
shard2 -c "UPDATE pg_extension SET extversion = '$version' WHERE extname = 'nodestamp'"
psql -At -c "SELECT nodestamp_match('hot', '$query')" >/dev/null
shard2 -c "ALTER EXTENSION nodestamp DROP AGGREGATE
             nodestamp_match_part(bigint, text, nodestamp, nodestamp, integer, integer[])" \
       -c "DROP AGGREGATE nodestamp_match_part(bigint, text, nodestamp, nodestamp, integer,
             integer[])"
fails "shard2 without the aggregate" 'nodestamp_match_part' 'shard2'
