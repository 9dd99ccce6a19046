#!/bin/sh
# The inventory functions answer exactly what nodestamp-inspect answers for the same inventory:
# generated inventories, regular and with hot digests (identifiers shared by a tenth of the
# machines), are loaded with export and COPY, and every answer of match, clones and summary, under
# several policies, is compared with the program's as JSON values; the hot inventory's queries
# include enrolled machines of hot families and strangers that carry one hot digest. Then the rows
# of hot digests, kept for one snapshot, are shown to follow writes. Runs where psql reaches a
# server (inside pg_virtualenv).
#
#   inventory_test.sh NODESTAMP_INSPECT MAKE_INVENTORY WORKDIR
set -eu
inspect=$1 make_inventory=$2 work=$3
db=nodestamp_inventory
psql() { command psql -X -q -v ON_ERROR_STOP=1 -d "$db" "$@"; }
dropdb --if-exists "$db" && createdb "$db"
psql -c "CREATE EXTENSION nodestamp"

compare() {  # what, want file, got file
  python3 "$(dirname "$0")/compare_json.py" "$1" "$2" "$3"
}
# shellcheck source-path=SCRIPTDIR source=answers.sh
. "$(dirname "$0")/answers.sh"

run() {  # name, query options, make_inventory options...
  name=$1 query_options=$2
  shift 2
  "$make_inventory" --lines=400 --seed=7 --form=mixed "$@" >"$work/$name.txt"
  # shellcheck disable=SC2086 # separate words
  "$make_inventory" --queries=120 --lines=400 --seed=7 --unknown=0.2 $query_options "$@" \
    >"$work/$name.q"
  psql -c "CREATE TABLE $name (line bigint, name text, fingerprint nodestamp)" \
       -c "CREATE TABLE ${name}_q (line bigint, name text, fingerprint nodestamp)"
  "$inspect" export "$work/$name.txt" | psql -c "\\copy $name FROM STDIN"
  "$inspect" export "$work/$name.q" | psql -c "\\copy ${name}_q FROM STDIN"
  [ "$name" = hot ] && psql -c "CREATE INDEX ON $name USING gin (fingerprint)"
  answers "$name" 50 3
  "$inspect" clones --json --all-members --shared-limit=3 "$work/$name.txt" >"$work/want" || true
  psql -At -c "SELECT nodestamp_clones('$name', shared_limit => 3, all_members => true)" \
    >"$work/got"
  compare "$name clones all members" "$work/want" "$work/got"
}

# A refused text gives the decoder's message, as nodestamp-inspect decode says it.
refusals() {
  good=$("$inspect" export "$work/regular.txt" | head -n 1 | cut -f 3)
  for text in hello "$(echo "$good" | tr '[:upper:]' '[:lower:]')" "$(echo "$good" | cut -c 1-60)" \
              "$(echo "$good" | sed 's/^\(.\{30\}\)./\1Z/')" "QX1-0004-0000" "$good-"; do
    want=$(printf '%s' "$text" | "$inspect" decode - 2>&1 >/dev/null |
           sed 's/^nodestamp-inspect: //')
    got=$(psql -c "SELECT '$text'::nodestamp" 2>&1 >/dev/null | sed -n 's/^ERROR:  //p' |
          head -n 1)
    if [ -z "$want" ] || [ "$want" != "$got" ]; then
      echo "refused text: nodestamp-inspect says \"$want\", the type \"$got\""
      exit 1
    fi
  done
  echo "refused texts: the decoder's messages"
}

# A stranger that keeps only hot digests (each held by more than 16 rows of the hot inventory;
# its other digests by none) is matched in one session, in the ways a snapshot can change between
# two matches. A new row, a copy of its first match under a new name, is reached through the hot
# digests alone and adds one tied name whenever it is seen.
snapshots() {
  psql -c "CREATE TABLE known AS SELECT q.fingerprint FROM hot_q q,
      LATERAL (SELECT (SELECT count(*) FROM hot o WHERE o.fingerprint &&
                       ARRAY[decode(lpad(to_hex(s.type), 2, '0'), 'hex') || d]) AS holders
               FROM nodestamp_signals(q.fingerprint) s, unnest(s.digests) d) c
    GROUP BY q.line, q.fingerprint
    HAVING max(c.holders) > 16 AND NOT bool_or(c.holders BETWEEN 1 AND 16)
    ORDER BY q.line LIMIT 1" \
    -c "CREATE TABLE copy AS SELECT 100000 AS line, 'copy' AS name, h.fingerprint FROM hot h
          WHERE h.line = (SELECT (nodestamp_match('hot', fingerprint, 1, '{}') -> 'matches' -> 0
                                  ->> 'line')::bigint FROM known)"
  psql -At >"$work/got" <<'SQL'
CREATE FUNCTION pg_temp.tied() RETURNS integer LANGUAGE sql AS
  $$SELECT (nodestamp_match('hot', fingerprint, 1, '{}') ->> 'tied')::integer FROM known$$;
CREATE TEMP TABLE seen (step text, tied integer);
INSERT INTO seen SELECT 'before', pg_temp.tied();
-- The transaction's own write, then its rollback to a savepoint.
BEGIN;
INSERT INTO seen SELECT 'own, before', pg_temp.tied();
SAVEPOINT s;
INSERT INTO hot SELECT * FROM copy;
SELECT pg_temp.tied() AS own_write \gset
ROLLBACK TO s;
INSERT INTO seen VALUES ('own write', :own_write);
INSERT INTO seen SELECT 'rolled back', pg_temp.tied();
COMMIT;
-- Another session's commit, unseen by a REPEATABLE READ snapshot taken before it.
BEGIN ISOLATION LEVEL REPEATABLE READ;
SELECT pg_temp.tied() IS NOT NULL AS started \gset
\! psql -X -q -d nodestamp_inventory -c "INSERT INTO hot SELECT * FROM copy"
INSERT INTO seen SELECT 'repeatable read', pg_temp.tied();
COMMIT;
INSERT INTO seen SELECT 'committed', pg_temp.tied();
SELECT step || ' ' || (tied - (SELECT tied FROM seen WHERE step = 'before'))::text FROM seen
  WHERE step <> 'before';
SQL
  printf '%s\n' "own, before 0" "own write 1" "rolled back 0" "repeatable read 0" "committed 1" \
    >"$work/want"
  if ! diff -u "$work/want" "$work/got"; then
    echo "hot rows across snapshots: answers differ (above)"
    exit 1
  fi
  echo "hot rows across snapshots: every write seen, REPEATABLE READ keeps its snapshot"
}

run regular "" --clones=0.05 --renamed=0.05 --replaced=0.1
run hot "--hot-family=0.3 --unknown-hot=0.3" --clones=0.05 --renamed=0.05 --replaced=0.1 \
  --hot-uuid=0.1 --hot-machine-id=0.1 --hot-board-serial=0.1
snapshots
refusals
dropdb "$db"
