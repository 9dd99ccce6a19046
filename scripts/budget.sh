#!/usr/bin/env bash
# Builds the release binary in build-release/ and prints, in one run, what one call of nodestamp
# costs on this machine next to two everyday peers that read the machine identifier:
#   instructions  valgrind --tool=callgrind, whole process from the first instruction
#   peak RSS      /usr/bin/time -v, maximum resident set size
#   wall time     hyperfine, all commands side by side, median
# and checks the budget of a default run: at most 250,000 instructions, at most 1,536 KiB peak RSS,
# and a median wall time no longer than that of cat /etc/machine-id. It then lists the functions
# where a default run's instructions go. Exits 1 when a target is missed or nodestamp does not
# succeed. Needs root once, to install valgrind, time, hyperfine (and systemd
# for the peer when systemd-id128 is missing).
set -euo pipefail
cd "$(dirname "$0")/.."

# Any fixed application identifier: the peer derives a keyed machine identifier from it.
app_id=8c6d7a0f3e2b4d19a5f1c2e3d4b5a697
max_instructions=250000
max_rss_kib=1536

sh scripts/bootstrap.sh valgrind time hyperfine
if ! command -v systemd-id128 >/dev/null; then
  if apt-cache policy systemd | grep -q 'Candidate: [0-9]'; then
    sh scripts/bootstrap.sh systemd
  fi
fi
peer_available=yes
command -v systemd-id128 >/dev/null || peer_available=no

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Quiet unless something fails: the output is the table below.
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }; }
quiet cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DNODESTAMP_BUILD_TESTS=OFF \
  -DNODESTAMP_BUILD_BENCHMARKS=OFF
quiet cmake --build build-release -j2 --target nodestamp
bin=$PWD/build-release/src/cmd/nodestamp/nodestamp

names=("nodestamp" "nodestamp --full-json-output" "nodestamp (refused argument)"
       "cat /etc/machine-id")
commands=("$bin" "$bin --full-json-output" "$bin --refused-argument" "/usr/bin/cat /etc/machine-id")
if [ "$peer_available" = yes ]; then
  peer="$(command -v systemd-id128) machine-id --app-specific=$app_id"
  names+=("systemd-id128 machine-id --app-specific")
  commands+=("$peer")
fi

# Instruction count of one run of the command; the run's exit status goes to $work/status.
instructions() {
  local status=0
  # shellcheck disable=SC2086 # the command is split into words on purpose
  valgrind --tool=callgrind --callgrind-out-file=/dev/null $1 >/dev/null 2>"$work/cg" || status=$?
  echo "$status" >"$work/status"
  sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/cg"
}

# Peak resident set size in KiB, the smallest of three runs.
peak_rss() {
  local best="" kib _
  for _ in 1 2 3; do
    # shellcheck disable=SC2086
    /usr/bin/time -v -o "$work/time" $1 >/dev/null 2>&1 || true
    kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
    if [ -z "$best" ] || [ "$kib" -lt "$best" ]; then best=$kib; fi
  done
  echo "$best"
}

declare -a ins rss statuses
for i in "${!commands[@]}"; do
  ins[i]=$(instructions "${commands[i]}")
  statuses[i]=$(cat "$work/status")
  rss[i]=$(peak_rss "${commands[i]}")
done

hyperfine_args=()
for i in "${!commands[@]}"; do
  hyperfine_args+=(--command-name "${names[i]}" "${commands[i]}")
done
quiet hyperfine --shell=none --ignore-failure --warmup 20 --runs 300 --style none \
  --export-json "$work/wall.json" "${hyperfine_args[@]}"
# One median (in seconds) per command, in the order given.
mapfile -t medians < <(sed -n 's/^ *"median": \([0-9.eE+-]*\),*$/\1/p' "$work/wall.json")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
cat_i=3
peer_i=4

printf '\n%-42s %12s %10s %10s %6s\n' "command" "instructions" "peak KiB" "median ms" "exit"
for i in "${!commands[@]}"; do
  printf '%-42s %12s %10s %10s %6s\n' "${names[i]}" "${ins[i]}" "${rss[i]}" \
    "$(awk -v s="${medians[i]}" 'BEGIN { printf "%.3f", s * 1000 }')" "${statuses[i]}"
done

printf '\nratios, nodestamp / cat /etc/machine-id%s\n' \
  "$([ "$peer_available" = yes ] && echo ' and nodestamp / systemd-id128')"
for i in 0 1; do
  line=$(printf '  %-30s instructions %s  peak RSS %s  wall %s' "${names[i]}" \
    "$(ratio "${ins[i]}" "${ins[cat_i]}")" "$(ratio "${rss[i]}" "${rss[cat_i]}")" \
    "$(ratio "${medians[i]}" "${medians[cat_i]}")")
  if [ "$peer_available" = yes ]; then
    line+=$(printf '   |   instructions %s  peak RSS %s  wall %s' \
      "$(ratio "${ins[i]}" "${ins[peer_i]}")" "$(ratio "${rss[i]}" "${rss[peer_i]}")" \
      "$(ratio "${medians[i]}" "${medians[peer_i]}")")
  fi
  echo "$line"
done

verdict=0
check() {
  if [ "$1" = yes ]; then echo "  met     $2"; else echo "  MISSED  $2"; verdict=1; fi
}
echo
echo "budget of one default run"
check "$([ "${ins[0]}" -le $max_instructions ] && echo yes)" \
  "instructions ${ins[0]} <= $max_instructions"
check "$([ "${rss[0]}" -le $max_rss_kib ] && echo yes)" "peak RSS ${rss[0]} KiB <= $max_rss_kib KiB"
check "$(awk -v a="${medians[0]}" -v b="${medians[cat_i]}" 'BEGIN { if (a <= b) print "yes" }')" \
  "median wall time $(ratio "${medians[0]}" "${medians[cat_i]}") of cat /etc/machine-id's <= 1.00"
for i in 0 1; do
  if [ "${statuses[i]}" != 0 ]; then
    echo "  FAILED  ${names[i]} exited ${statuses[i]}: its figures are those of a failing run"
    verdict=1
  fi
done
# Where one default run's instructions go: the functions that cost the most themselves.
valgrind --tool=callgrind --callgrind-out-file="$work/profile" "$bin" >/dev/null 2>&1 || true
echo
echo "where the instructions of one default run go (own cost, top 15)"
callgrind_annotate --inclusive=no "$work/profile" 2>/dev/null |
  sed -n 's/^ *\([0-9,]*\) (\( *[0-9.]*%\))  *\(.*\)$/  \1 \2  \3/p' | grep -v "PROGRAM TOTALS" | sed -n 1,15p |
  sed 's/ \[[^]]*\]$//; s/([^()]*)$//' | cut -c1-110
exit $verdict
