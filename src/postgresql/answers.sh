# shellcheck shell=sh disable=SC2154 # the sourcing script sets inspect and work
# The inventory functions' answers beside nodestamp-inspect's, under four policies; sourced by
# inventory_test.sh and shards_test.sh, which define $inspect, $work, psql (reaching the database
# that holds the tables) and compare WHAT WANT GOT.
#
#   answers NAME [LIMIT...]
#
# For the inventory file $work/NAME.txt, loaded into the table NAME, and its queries $work/NAME.q,
# loaded into NAME_q: under each policy, every query's match, then for each LIMIT the clone groups
# and the summary with that shared limit, each compared as JSON values.
answers() {
  name=$1
  shift
  for policy in "2 product-uuid,tpm-endorsement-key" "1 none" "4 machine-id" "0 none"; do
    min_same=${policy% *} never_change=${policy#* }
    array="ARRAY['$(echo "$never_change" | sed "s/,/','/g")']::text[]"
    [ "$never_change" = none ] && array="'{}'::text[]"
    options="--min-same=$min_same --never-change=$never_change"
    # shellcheck disable=SC2086 # separate words
    "$inspect" match --json $options "$work/$name.txt" <"$work/$name.q" >"$work/want" || true
    psql -At -c "SELECT nodestamp_match('$name', fingerprint, $min_same, $array)
                 FROM ${name}_q ORDER BY line" >"$work/got"
    compare "$name match $policy" "$work/want" "$work/got"
    for limit in "$@"; do
      # shellcheck disable=SC2086
      "$inspect" clones --json $options --shared-limit="$limit" "$work/$name.txt" \
        >"$work/want" || true
      psql -At -c "SELECT nodestamp_clones('$name', $min_same, $array, $limit)" >"$work/got"
      compare "$name clones $policy limit $limit" "$work/want" "$work/got"
      # shellcheck disable=SC2086
      "$inspect" summary --json $options --shared-limit="$limit" "$work/$name.txt" >"$work/want"
      psql -At -c "SELECT nodestamp_summary('$name', $min_same, $array, $limit)" >"$work/got"
      compare "$name summary $policy limit $limit" "$work/want" "$work/got"
    done
  done
}
