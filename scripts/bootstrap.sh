#!/bin/sh
# Installs the Debian packages that building and testing nodestamp needs, and any further
# packages named as arguments (the fuzzing and budget scripts name theirs); packages already
# present are left alone, so a second run costs nothing.
#
#   scripts/bootstrap.sh [PACKAGE...]
set -eu
need=""
for pkg in cmake g++ make pkg-config libsodium-dev libzstd-dev libgtest-dev libgmock-dev \
           libbenchmark-dev libicu-dev iproute2 util-linux dpkg-dev man-db file git rpm cpio \
           lintian abigail-tools python3-pytest python3-yaml chromium fonts-dejavu-core \
           postgresql-15 postgresql-server-dev-15 "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || need="$need $pkg"
done
if [ -n "$need" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: missing packages:$need (run as root to install them)" >&2
    exit 1
  fi
  apt-get update -qq
  # shellcheck disable=SC2086 # one word per package
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $need
fi
