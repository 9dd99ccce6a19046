#!/bin/sh
# Installs the build into a scratch prefix and builds the example program of the manual page
# nodestamp.3 (so the manual's example always compiles and runs) against it the ways a user would: as C99 with the flags from pkg-config (shared, under AddressSanitizer, and fully
# static), and as a CMake project with find_package(nodestamp). Every build must print the same
# fingerprint, and the sanitized ones must end without a leak. The installed Python module must
# load the installed library.
#
#   consumer_test.sh BUILD_DIR CMAKE
set -eu
build=$1
cmake=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
mkdir "$work/src"
cp "$here/CMakeLists.txt" "$work/src/"
# The lines between .EX and .EE, with roff's \e turned back into a backslash.
sed -n '/^\.EX$/,/^\.EE$/p' "$here/../../docs/nodestamp.3" | sed '1d;$d' | sed 's/\\e/\\/g' \
  >"$work/src/example.c"
pc=$(find "$work/prefix" -name nodestamp.pc)
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
libdir=$(pkg-config --variable=libdir nodestamp)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export ASAN_OPTIONS
strict="-std=c99 -Wall -Wextra -Werror -pedantic"

# shellcheck disable=SC2046,SC2086 # pkg-config's output is a list of words
cc $strict -fsanitize=address -fno-omit-frame-pointer "$work/src/example.c" -o "$work/shared" \
  $(pkg-config --cflags --libs nodestamp)
LD_LIBRARY_PATH=$libdir "$work/shared" >"$work/shared.out"

# shellcheck disable=SC2046,SC2086
cc $strict -static "$work/src/example.c" -o "$work/static" $(pkg-config --static --cflags --libs nodestamp)
"$work/static" >"$work/static.out"

"$cmake" -S "$work/src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_C_FLAGS="-fsanitize=address -fno-omit-frame-pointer" >/dev/null
"$cmake" --build "$work/cmake" >/dev/null
"$work/cmake/example" >"$work/cmake.out"

# The installed Python module finds the installed library through the dynamic loader.
PYTHONPATH=$(find "$work/prefix" -type d -name dist-packages) LD_LIBRARY_PATH=$libdir \
  python3 -c 'import nodestamp; print(nodestamp.decode(nodestamp.generate(bytes(32))).version)' \
  >"$work/python.out"

status=0
if [ "$(cat "$work/python.out")" != 1 ]; then
  echo "python: the installed module did not work" >&2
  status=1
fi
for form in shared static cmake; do
  if ! grep -q '^refused: fingerprint namespace key must contain at least 32 bytes$' \
      "$work/$form.out"; then
    echo "$form: the short key was not refused as expected" >&2
    status=1
  fi
  # Compared with itself under the default policy, a fingerprint is the same machine when it has
  # at least two available signals; how many this machine gives is up to the machine.
  available=$(grep -c '^signal [0-9]*: state 1,' "$work/$form.out" || true)
  if [ "$available" -ge 2 ]; then want='^same machine: '; else want='^different: '; fi
  if ! grep -q "$want" "$work/$form.out"; then
    echo "$form: comparing the fingerprint ($available signals available) with itself did not" \
      "give '$want'" >&2
    status=1
  fi
  if ! sed -n 2p "$work/$form.out" | grep -q '^QX1-'; then
    echo "$form: no fingerprint on line 2" >&2
    status=1
  fi
done
# The version line aside, every build prints the same.
for form in static cmake; do
  if ! cmp -s "$work/shared.out" "$work/$form.out"; then
    echo "$form: output differs from the shared build" >&2
    diff "$work/shared.out" "$work/$form.out" >&2 || true
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "consumers: shared, static and CMake builds agree"
exit "$status"
