#!/bin/sh
# Checks the configure-time test of NODESTAMP_NAMESPACE_KEY and NODESTAMP_NAMESPACE_KEY_FILE: a
# text that is not hexadecimal stops configuring, a short valid key and the development key only
# warn; a key file that is missing, a directory or not exactly 64 digits and one optional line
# feed stops configuring, and so does setting both; no message shows the key or the file's content.
# Usage: key_setting_test.sh <cmake> <path of NamespaceKey.cmake>
set -u
cmake=$1
module=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect LABEL STATUS WANT_STATUS WANT_TEXT: the configure run that wrote $scratch/out must have
# exited WANT_STATUS, and WANT_TEXT must appear in its output, or the output must be empty when
# WANT_TEXT is.
expect() {
  label=$1 status=$2 want_status=$3 want_text=$4
  if [ "$status" -ne "$want_status" ]; then
    echo "$label: configure exited $status, want $want_status" >&2
    failures=$((failures + 1))
  fi
  if [ -z "$want_text" ]; then
    if [ -s "$scratch/out" ]; then
      echo "$label: want no output, got:" >&2
      cat "$scratch/out" >&2
      failures=$((failures + 1))
    fi
  elif ! tr '\n' ' ' <"$scratch/out" | tr -s ' ' | grep -qF "$want_text"; then
    echo "$label: output lacks '$want_text':" >&2
    cat "$scratch/out" >&2
    failures=$((failures + 1))
  fi
}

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
  expect "key '$key'" "$status" "$want_status" "$want_text"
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

# configure_file CONTENT WANT_STATUS WANT_TEXT [EXTRA]: writes CONTENT (printf format) to a key
# file and configures with it, and with EXTRA as a further argument when given. The output must not
# show any 16 characters of the content.
configure_file() {
  content=$1 want_status=$2 want_text=$3 extra=${4:-}
  # shellcheck disable=SC2059 # the content is a printf format on purpose
  printf "$content" >"$scratch/key"
  (cd "$scratch" && "$cmake" ${extra:+"$extra"} -DNODESTAMP_NAMESPACE_KEY_FILE="$scratch/key" \
    -P "$module") >"$scratch/out" 2>&1
  status=$?
  expect "key file '$content'" "$status" "$want_status" "$want_text"
  if tr -d '\n\000' <"$scratch/key" | fold -w 16 | grep -aE '^.{16}$' |
    grep -aqFf - "$scratch/out"; then
    echo "key file '$content': configure output shows the file's content" >&2
    failures=$((failures + 1))
  fi
}

key=00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF
bad="must hold 64 hexadecimal digits and at most one line feed after them"
configure_file "$key" 0 ""
configure_file "$key\n" 0 ""
configure_file "${key%?}" 1 "$bad"
configure_file "${key}0\n" 1 "$bad"
configure_file "$key\n\n" 1 "$bad"
configure_file "$key\r\n" 1 "$bad"
configure_file " $key" 1 "$bad"
configure_file "${key%??}zz\n" 1 "$bad"
configure_file "mysecretpassphrase-that-is-not-hexadecimal-at-all-but-quite-long" 1 "$bad"
configure_file "$key\0" 1 "$bad"
configure_file "6e6f64657374616d702d6465762d6b65792d6e6f742d666f722d6465706c6f79" 0 \
  "NODESTAMP_NAMESPACE_KEY_FILE is the public development key"
configure_file "$key" 1 "are both set: set only one" -DNODESTAMP_NAMESPACE_KEY=0011

# A missing file and a directory.
for path in "$scratch/absent" "$scratch"; do
  (cd "$scratch" && "$cmake" -DNODESTAMP_NAMESPACE_KEY_FILE="$path" -P "$module") \
    >"$scratch/out" 2>&1
  status=$?
  want="does not exist"
  [ -d "$path" ] && want="is a directory"
  expect "key file $path" "$status" 1 "$want"
done

if [ "$failures" -ne 0 ]; then
  echo "key_setting_test: $failures failures" >&2
  exit 1
fi
echo "key_setting_test: all key settings handled"
