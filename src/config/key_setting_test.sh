#!/bin/sh
# Checks the configure-time test of NODESTAMP_NAMESPACE_KEY: a text that is not hexadecimal stops
# configuring, a short valid key and the development key only warn, and no message shows the key.
# Usage: key_setting_test.sh <cmake> <path of NamespaceKey.cmake>
set -u
cmake=$1
module=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# configure KEY WANT_STATUS WANT_TEXT: runs the key check with KEY (the default when KEY is "-");
# WANT_TEXT must appear in the output, or the output must be empty when WANT_TEXT is.
configure() {
  key=$1 want_status=$2 want_text=$3
  if [ "$key" = - ]; then
    (cd "$scratch" && "$cmake" -P "$module") >"$scratch/out" 2>&1
  else
    (cd "$scratch" && "$cmake" -DNODESTAMP_NAMESPACE_KEY="$key" -P "$module") >"$scratch/out" 2>&1
  fi
  status=$?
  shown=$key
  [ "$key" = - ] && shown=$(sed -n 's/.*set(NODESTAMP_DEVELOPMENT_KEY "\([0-9a-f]*\)").*/\1/p' "$module")
  if [ "$status" -ne "$want_status" ]; then
    echo "key '$key': configure exited $status, want $want_status" >&2
    failures=$((failures + 1))
  fi
  if [ -z "$want_text" ]; then
    if [ -s "$scratch/out" ]; then
      echo "key '$key': want no output, got:" >&2
      cat "$scratch/out" >&2
      failures=$((failures + 1))
    fi
  elif ! tr '\n' ' ' <"$scratch/out" | tr -s ' ' | grep -qF "$want_text"; then
    echo "key '$key': output lacks '$want_text':" >&2
    cat "$scratch/out" >&2
    failures=$((failures + 1))
  fi
  if [ -n "$shown" ] && grep -qF "$shown" "$scratch/out"; then
    echo "key '$key': configure output shows the key" >&2
    failures=$((failures + 1))
  fi
}

configure 00112233445566778899aabbccddeeff00112233445566778899aabbccddeezz 1 "is not valid hexadecimal"
configure 0011223344556677889 1 "is not valid hexadecimal"
configure "00 11" 1 "is not valid hexadecimal"
configure 00112233 0 "has 8 hexadecimal digits, not 64"
configure - 0 "is the public development key"
configure 00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff 0 ""

if [ "$failures" -ne 0 ]; then
  echo "key_setting_test: $failures failures" >&2
  exit 1
fi
echo "key_setting_test: all key settings handled"
