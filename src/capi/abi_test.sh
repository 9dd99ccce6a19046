#!/bin/sh
# Guards the ABI of libnodestamp.so.1.
#
#   abi_test.sh check  LIBRARY SOURCE_DIR   the exported symbols are the nodestamp_ functions
#                                           alone, and abidiff finds no incompatible change
#                                           against the committed baseline
#   abi_test.sh update LIBRARY SOURCE_DIR   rewrites the baseline src/capi/libnodestamp.abi
#
# The baseline holds the translation units of the C interface alone, with their paths relative to
# the source tree (the build may already have made them relative), so it does not depend on where
# the tree was built. Adding a function is the one
# change allowed: the check passes and asks for the baseline to be updated with the change.
# (abidiff reads a baseline only when it begins with the abi-corpus element, so the file cannot
# carry a comment saying that it is generated.)
set -eu
mode=$1
library=$2
source_dir=$(cd "$3" && pwd)
baseline=$source_dir/src/capi/libnodestamp.abi

dump() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --exported-interfaces-only \
    --drop-private-types --drop-undefined-syms --headers-dir "$source_dir/include/nodestamp" "$library" |
    awk -v root="$source_dir/" '
      /<abi-instr / {
        sub("path=\x27" root, "path=\x27")
        keep = index($0, "path=\x27src/capi/") > 0
      }
      keep || !/^  / || /^  <elf-|^  <\/elf-|^    <(dependency|elf-symbol)/ { print }
      /<\/abi-instr>/ { keep = 0 }'
}

if [ "$mode" = update ]; then
  dump >"$baseline"
  echo "updated $baseline"
  exit 0
fi

status=0
others=$(nm -D --defined-only "$library" | awk '$3 !~ /^nodestamp_/ { print $3 }')
if [ -n "$others" ]; then
  echo "exported symbols outside nodestamp_:" >&2
  echo "$others" >&2
  status=1
fi

current=$(mktemp)
trap 'rm -f "$current"' EXIT
dump >"$current"
set +e
report=$(abidiff --no-show-locs --drop-private-types "$baseline" "$current")
result=$?
set -e
[ -z "$report" ] || echo "$report"
# abidiff's status is a bit field: 1 error, 2 usage, 4 some change, 8 a change known to be
# incompatible (a removed function). A changed function (a parameter, a return type, a type behind
# a pointer) is only "some change" to abidiff, but breaks callers just as well: only additions
# ([A] in the report) pass.
if [ $((result & 3)) -ne 0 ]; then
  echo "abidiff failed ($result)" >&2
  status=1
elif [ $((result & 8)) -ne 0 ] || echo "$report" | grep -Eq '^ *\[[CD]\]'; then
  echo "incompatible change to the ABI of libnodestamp.so.1" >&2
  status=1
elif [ $((result & 4)) -ne 0 ]; then
  echo "functions added: run 'src/capi/abi_test.sh update' and commit the new baseline" >&2
fi
exit "$status"
