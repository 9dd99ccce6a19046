#!/bin/sh
# Installs what cross-building nodestamp for 64-bit Arm and testing it on this host needs, on top
# of scripts/bootstrap.sh: Debian's cross compilers, the arm64 builds of the libraries (through
# multiarch: the arm64 foreign architecture is added), the arm64 C++ run-time the dynamically
# linked tests load, and the user-mode emulator that runs them; and Debian's PostgreSQL server
# headers for arm64 as a package file in /var/cache/nodestamp/arm64 (where the toolchain file
# looks), not installed, since they cannot be installed beside the host's: the cross build unpacks
# them (cmake/PostgreSQLServer.cmake). Packages already present are left alone, so a second run
# costs nothing. Needs root on a fresh machine.
#
#   scripts/bootstrap-arm64.sh
#   cmake -S . -B build-aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set -eu
cd "$(dirname "$0")/.."
sh scripts/bootstrap.sh
need=""
for pkg in crossbuild-essential-arm64 qemu-user-static libsodium-dev:arm64 libzstd-dev:arm64 \
           libgtest-dev:arm64 libgmock-dev:arm64 libstdc++6:arm64; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || need="$need $pkg"
done
if [ -n "$need" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap-arm64: missing packages:$need (run as root to install them)" >&2
    exit 1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  apt-get update -qq
  # shellcheck disable=SC2086 # one word per package
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need
fi
# The server headers the arm64 PostgreSQL extension is built against: the major version
# scripts/bootstrap.sh installs for the host.
packages=/var/cache/nodestamp/arm64
server_dev=postgresql-server-dev-15
if ! ls "$packages/${server_dev}_"*_arm64.deb >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap-arm64: no $server_dev:arm64 in $packages (run as root to download it)" >&2
    exit 1
  fi
  mkdir -p "$packages"
  # apt-get download writes into the working directory; the lists may predate the arm64 ones.
  (cd "$packages" && apt-get download -qq "$server_dev:arm64") ||
    { apt-get update -qq && (cd "$packages" && apt-get download -qq "$server_dev:arm64"); }
fi
