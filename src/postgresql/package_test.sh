#!/bin/sh
# Builds the Debian packages from a finished build tree and checks postgresql-N-nodestamp: its
# fields and relations (the server it extends and the libraries its module links), its files, the
# module's architecture and bill of materials, lintian without an error or a warning, and that a
# server given the unpacked package (Debian's extension_destdir, in a pg_virtualenv cluster) creates
# the extension and uses it. With --no-server (a cross build, whose module no server here can load)
# the last check is left out.
#
#   package_test.sh BUILD PG_MAJOR DEB_ARCH [--no-server]
#
# Exits 77 (skipped) without pg_virtualenv, unless --no-server.
set -eu
build=$1 major=$2 deb_arch=$3 server=${4:-}
case $deb_arch in
  amd64) machine='Advanced Micro Devices X86-64' ;;
  arm64) machine=AArch64 ;;
  *) echo "package_test: unknown architecture $deb_arch" >&2; exit 1 ;;
esac
if [ "$server" != --no-server ]; then
  command -v pg_virtualenv >/dev/null 2>&1 || { echo "package_test: no pg_virtualenv; skipped"; exit 77; }
  # As root the cluster runs as postgres, which must be able to run the server's programs (it
  # cannot where / itself is closed to other users, as in some chroots).
  initdb=/usr/lib/postgresql/$major/bin/initdb
  if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- "$initdb" --version >/dev/null 2>&1; then
    echo "package_test: the user postgres cannot run $initdb here; skipped"
    exit 77
  fi
fi
scratch=$(mktemp -d /tmp/nodestamp-pg-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package_test: $*" >&2
  exit 1
}
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
package=postgresql-$major-nodestamp
set -- "$scratch/out/${package}"_*_"$deb_arch".deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "expected one $package package, found: $*"; fi
deb=$1

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$deb_arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = database ] || fail "Section is '$(field Section)'"
for needed in "postgresql-$major" libc6 libsodium23 libzstd1 libstdc++6; do
  field Depends | tr ',' '\n' | sed 's/^ *//' | grep -q "^$needed\( \|$\)" ||
    fail "Depends is '$(field Depends)', without $needed"
done
root=$scratch/root
dpkg -x "$deb" "$root"
for file in "usr/lib/postgresql/$major/lib/nodestamp.so" \
  "usr/share/postgresql/$major/extension/nodestamp.control" \
  "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz" \
  "usr/share/doc/$package/$package.spdx.json"; do
  [ -f "$root/$file" ] || fail "no $file"
done
ls "$root/usr/share/postgresql/$major/extension/"nodestamp--*.sql >/dev/null 2>&1 ||
  fail "no extension script"
module=$root/usr/lib/postgresql/$major/lib/nodestamp.so
readelf -h "$module" | grep -q "Machine: *$machine\$" ||
  fail "the module is not built for $deb_arch: $(readelf -h "$module" | grep Machine:)"
lintian --allow-root --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1 ||
  { cat "$scratch/lintian.txt" >&2; fail "lintian found errors or warnings"; }
if [ "$server" = --no-server ]; then
  echo "package_test: $package checked (no server of $deb_arch here to load it)"
  exit 0
fi

# The unpacked package, as the server would find it installed: the extension is created, and its
# type refuses a bad text with the decoder's message.
chmod -R a+rX "$scratch"
got=$(pg_virtualenv -t -v "$major" -o "extension_destdir=$root" \
  -o "dynamic_library_path=$root/usr/lib/postgresql/$major/lib:/usr/lib/postgresql/$major/lib" \
  psql -X -At -c "CREATE EXTENSION nodestamp" \
  -c "SELECT 'version ' || extversion FROM pg_extension WHERE extname = 'nodestamp'" \
  -c "SELECT 'QX1-0004-0000'::nodestamp" 2>&1 || true)
echo "$got" | grep -q "^version [0-9]" || fail "the extension was not created: $got"
echo "$got" | grep -q "payload too short for its CRC-32C" ||
  fail "the type did not check a fingerprint: $got"
echo "package_test: $package checked"
