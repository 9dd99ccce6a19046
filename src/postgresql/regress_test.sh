#!/bin/sh
# The extension's tests against a throw-away server: installs this build's extension into a
# staging tree, starts a cluster with pg_virtualenv that loads extensions from there (Debian's
# extension_destdir), and runs the pg_regress files of sql/ against expected/, then the
# comparison of the inventory functions with nodestamp-inspect (inventory_test.sh).
#
#   regress_test.sh BUILD CMAKE PG_CONFIG SOURCE NODESTAMP_INSPECT MAKE_INVENTORY
#
# Exits 77 (skipped) when this machine has no pg_virtualenv. After a failure the results are left
# in BUILD/src/postgresql/regress.
set -eu
build=$1 cmake=$2 pg_config=$3 source=$4 inspect=$5 make_inventory=$6
if ! command -v pg_virtualenv >/dev/null 2>&1; then
  echo "regress_test: no pg_virtualenv (postgresql-common); skipped"
  exit 77
fi
# As root the cluster runs as postgres, which must be able to run the server's programs (it
# cannot where / itself is closed to other users, as in some chroots).
initdb=$("$pg_config" --bindir)/initdb
if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- "$initdb" --version >/dev/null 2>&1; then
  echo "regress_test: the user postgres cannot run $initdb here; skipped"
  exit 77
fi
work=$(mktemp -d /tmp/nodestamp-pg.XXXXXX)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
DESTDIR=$stage "$cmake" --install "$build" --component postgresql --prefix /usr >/dev/null
pkglib=$("$pg_config" --pkglibdir)
major=$("$pg_config" --version | sed 's/^PostgreSQL \([0-9]*\).*/\1/')
regress=$pkglib/pgxs/src/test/regress/pg_regress
mkdir "$work/out"
# As root the server runs as postgres, which must read the staging tree and write the results.
chmod -R a+rX "$work"
chmod a+rwx "$work/out"
tests="type functions errors privileges"
status=0
pg_virtualenv -t -v "$major" -o "extension_destdir=$stage" \
  -o "dynamic_library_path=$stage$pkglib:$pkglib" \
  sh -c "\"$regress\" --inputdir=\"$source\" --outputdir=\"$work/out\" --dbname=nodestamp_regress \
           $tests && \
         sh \"$source/inventory_test.sh\" \"$inspect\" \"$make_inventory\" \"$work\"" || status=$?
if [ "$status" -ne 0 ]; then
  # Kept for a look: the results and their differences from expected/.
  rm -rf "$build/src/postgresql/regress"
  cp -r "$work/out" "$build/src/postgresql/regress" 2>/dev/null || true
  [ -f "$work/out/regression.diffs" ] && cat "$work/out/regression.diffs"
fi
exit "$status"
