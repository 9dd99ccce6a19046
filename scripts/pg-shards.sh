#!/bin/sh
# Three throw-away PostgreSQL servers on loopback ports, to try an inventory partitioned across
# servers on one machine: a coordinator and two shards, each with this build's extension (loaded
# from a staging copy, as the tests do), and on the coordinator, for each TABLE, an inventory
# partitioned by hash of name over the two shards (postgres_fdw foreign tables; the rows and their
# GIN indexes on the shards). Runs COMMAND (an interactive shell when none) with psql pointed at
# the coordinator, then stops every server and removes them.
#
#   scripts/pg-shards.sh [--build DIR] [--table TABLE]... [COMMAND [ARG]...]
#
# COMMAND sees PGHOST, PGPORT, PGUSER and PGDATABASE for the coordinator; NODESTAMP_SHARD1_PORT
# and NODESTAMP_SHARD2_PORT for the shards (foreign servers shard1 and shard2); and
# NODESTAMP_SHARDS_CTL, a command that stops or starts one of them ("$NODESTAMP_SHARDS_CTL stop
# shard2"). As root the servers run as the user postgres. Exits 77 where they cannot run.
set -eu
build=build
tables=""
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --table) tables="$tables $2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$tables" ] || tables=fleet
bin=/usr/lib/postgresql/15/bin
[ -x "$bin/initdb" ] || bin=$(pg_config --bindir)
as=""
if [ "$(id -u)" -eq 0 ]; then
  if ! runuser -u postgres -- "$bin/initdb" --version >/dev/null 2>&1; then
    echo "pg-shards: the user postgres cannot run $bin/initdb here" >&2
    exit 77
  fi
  as="runuser -u postgres --"
fi
work=$(mktemp -d /tmp/nodestamp-shards.XXXXXX)
ctl=$work/ctl
# shellcheck disable=SC2317 # run by the trap
stop_all() {
  for server in coordinator shard1 shard2; do
    if [ -f "$work/$server/postmaster.pid" ]; then
      $as "$bin/pg_ctl" -D "$work/$server" -m immediate -w stop >/dev/null 2>&1 || true
    fi
  done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# The extension as this build installs it, where the servers look first.
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --component postgresql --prefix /usr >/dev/null
pkglib=$("$bin/pg_config" --pkglibdir)
chmod -R a+rX "$work"
[ -z "$as" ] || chown postgres "$work"

# Three free loopback ports.
ports=$(python3 -c '
import socket
held = [socket.socket() for _ in range(3)]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))')
set_ports() { coordinator_port=$1 shard1_port=$2 shard2_port=$3; }
# shellcheck disable=SC2086 # three words
set_ports $ports

cat >"$ctl" <<CTL
#!/bin/sh
# $ctl stop|start SERVER
exec $as "$bin/pg_ctl" -D "$work/\$2" -l "$work/\$2.log" -w "\$1" >/dev/null
CTL
chmod a+rx "$ctl"

for server in coordinator shard1 shard2; do
  eval "port=\$${server}_port"
  $as "$bin/initdb" -D "$work/$server" -U nodestamp -A trust --no-sync >/dev/null
  cat >>"$work/$server/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = ''
extension_destdir = '$stage'
dynamic_library_path = '$stage$pkglib:$pkglib'
fsync = off
CONF
  "$ctl" start "$server"
done

export PGHOST=127.0.0.1 PGUSER=nodestamp PGDATABASE=nodestamp
export NODESTAMP_SHARD1_PORT="$shard1_port" NODESTAMP_SHARD2_PORT="$shard2_port"
export NODESTAMP_SHARDS_CTL="$ctl"
for port in "$coordinator_port" "$shard1_port" "$shard2_port"; do
  psql -X -q -p "$port" -d postgres -c "CREATE DATABASE nodestamp"
  psql -X -q -p "$port" -c "CREATE EXTENSION nodestamp"
done
psql -X -q -v ON_ERROR_STOP=1 -p "$coordinator_port" <<SQL
CREATE EXTENSION postgres_fdw;
CREATE SERVER shard1 FOREIGN DATA WRAPPER postgres_fdw OPTIONS (host '127.0.0.1',
  port '$shard1_port', dbname 'nodestamp', extensions 'nodestamp', async_capable 'true',
  fetch_size '10000', batch_size '1000');
CREATE SERVER shard2 FOREIGN DATA WRAPPER postgres_fdw OPTIONS (host '127.0.0.1',
  port '$shard2_port', dbname 'nodestamp', extensions 'nodestamp', async_capable 'true',
  fetch_size '10000', batch_size '1000');
CREATE USER MAPPING FOR CURRENT_USER SERVER shard1 OPTIONS (user 'nodestamp');
CREATE USER MAPPING FOR CURRENT_USER SERVER shard2 OPTIONS (user 'nodestamp');
SQL
for table in $tables; do
  for shard in 1 2; do
    eval "port=\$shard${shard}_port"
    psql -X -q -v ON_ERROR_STOP=1 -p "$port" <<SQL
CREATE TABLE ${table}_$shard (line bigint NOT NULL, name text NOT NULL,
                              fingerprint nodestamp NOT NULL);
CREATE INDEX ON ${table}_$shard USING gin (fingerprint);
SQL
  done
  psql -X -q -v ON_ERROR_STOP=1 -p "$coordinator_port" <<SQL
CREATE TABLE $table (line bigint NOT NULL, name text NOT NULL, fingerprint nodestamp NOT NULL)
  PARTITION BY HASH (name);
CREATE FOREIGN TABLE ${table}_1 PARTITION OF $table FOR VALUES WITH (MODULUS 2, REMAINDER 0)
  SERVER shard1 OPTIONS (table_name '${table}_1');
CREATE FOREIGN TABLE ${table}_2 PARTITION OF $table FOR VALUES WITH (MODULUS 2, REMAINDER 1)
  SERVER shard2 OPTIONS (table_name '${table}_2');
SQL
done
export PGPORT="$coordinator_port"
status=0
if [ $# -gt 0 ]; then
  "$@" || status=$?
else
  echo "pg-shards: coordinator on 127.0.0.1:$PGPORT (psql reaches it); exit the shell to stop"
  "${SHELL:-/bin/sh}" || status=$?
fi
exit "$status"
