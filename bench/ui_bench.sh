#!/usr/bin/env bash
# The desktop front end must not slow an update: the 64 MB rebuild of
# update_bench.sh (`rivelo UPDFILE TARGETDIR`), applied with the Qt front end
# (offscreen platform: the windows are made, shown and painted, only not put
# on a screen) and with the console front end, alternately in the same run.
# Reports the median of each, with fsync as users run it and under eatmydata
# (fsync a no-op, so that the front end's own cost is not hidden by the disk).
#
# Usage: bench/ui_bench.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/update_bench_data}
rounds=${3:-7}

scripts/install-deps eatmydata
ninja -C "$build" rivelo rivelo-tool >/dev/null
# The data is update_bench.sh's; it makes it when it is missing.
[ -f "$work/update.upd" ] || bench/update_bench.sh "$build" "$work" >/dev/null
rivelo=$(pwd)/$build/app/rivelo
work=$(cd "$work" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

now() { date +%s%N; }
reset_target() {
  rm -rf "$work/target"
  mkdir -p "$work/target"
  cp "$work/old/big.bin" "$work/target/big.bin"
  sync
}
# one WRAPPER UI: milliseconds of one update with that front end
one() {
  local wrapper=$1 ui=$2 t0 t1
  reset_target
  t0=$(now)
  env HOME="$home" XDG_RUNTIME_DIR="$home" RIVELO_UI="$ui" QT_QPA_PLATFORM=offscreen RIVELO_REGISTRY="$home" \
    $wrapper "$rivelo" "$work/update.upd" "$work/target" 2>/dev/null
  t1=$(now)
  cmp -s "$work/target/big.bin" "$work/new/big.bin" || { echo "the update did not give the new file" >&2; exit 1; }
  echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

chmod 700 "$home"
for mode in "" eatmydata; do
  console=() qt=()
  for _ in $(seq "$rounds"); do
    console+=("$(one "$mode" console)")
    qt+=("$(one "$mode" qt)")
  done
  c=$(printf '%s\n' "${console[@]}" | median)
  q=$(printf '%s\n' "${qt[@]}" | median)
  label=${mode:-with fsync}
  printf '%-22s console %6s ms   qt (offscreen) %6s ms   ratio %s (goal at most 1.05)\n' "$label" "$c" "$q" \
    "$(awk -v a="$q" -v b="$c" 'BEGIN { printf "%.3f", a / b }')"
  echo "  rounds, console: ${console[*]}; qt: ${qt[*]}"
done
