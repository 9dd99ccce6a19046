#!/bin/sh
# Runs the README's Python recipe as a new user on Debian 12 would, against the library of a
# finished build tree: a virtual environment that sees Debian's own setuptools and wheel
# (--system-site-packages), the module installed into it by pip without the network, then one
# fingerprint decoded and one inventory matched through it.
# Usage: python-recipe.sh [BUILD_DIRECTORY]   (default build)
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
sh scripts/bootstrap.sh python3-venv python3-pip python3-setuptools python3-wheel
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Debian's own python3, whatever else the PATH finds first.
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
# From a copy, so that the build files pip leaves beside the sources stay out of the tree.
cp -R python "$scratch/python"
"$scratch/venv/bin/pip" install --quiet --no-build-isolation --no-index "$scratch/python"
# Import from outside the source tree, so that the installed module is the one found.
cd "$scratch"
NODESTAMP_LIBRARY="$build/src/capi/libnodestamp.so.1" "$scratch/venv/bin/python" - <<'PY'
import nodestamp

assert nodestamp.__file__.startswith(__import__("sys").prefix), nodestamp.__file__
text = nodestamp.generate(bytes(range(32)))
inventory = nodestamp.Inventory.parse(f"this-machine {text}\n")
found = inventory.match(text)
assert (found.outcome, found.names) == ("match", ("this-machine",)), found
print(f"python-recipe: nodestamp {nodestamp.library_version()} from {nodestamp.__file__}")
PY
