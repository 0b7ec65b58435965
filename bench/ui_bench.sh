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
# one WRAPPER UI: "wall_ms cpu_ms" of one update with that front end (cpu:
# user + system time, which the other work on a shared machine disturbs less)
one() {
  local wrapper=$1 ui=$2 times
  reset_target
  times=$(env HOME="$home" XDG_RUNTIME_DIR="$home" RIVELO_UI="$ui" QT_QPA_PLATFORM=offscreen RIVELO_REGISTRY="$home" \
    /usr/bin/time -f "%e %U %S" $wrapper "$rivelo" "$work/update.upd" "$work/target" 2>&1 >/dev/null | tail -n 1)
  cmp -s "$work/target/big.bin" "$work/new/big.bin" || { echo "the update did not give the new file" >&2; exit 1; }
  awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

chmod 700 "$home"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '%-12s %22s %22s\n' "median of $rounds" "wall ms: console  qt" "cpu ms: console  qt"
for mode in "" eatmydata; do
  cw=() qw=() cc=() qc=()
  for round in $(seq "$rounds"); do
    # Each goes first in every other round, so neither always follows the other's writes.
    order="console qt"
    [ $((round % 2)) = 0 ] && order="qt console"
    for ui in $order; do
      read -r w c < <(one "$mode" "$ui")
      if [ "$ui" = console ]; then cw+=("$w"); cc+=("$c"); else qw+=("$w"); qc+=("$c"); fi
    done
  done
  a=$(printf '%s\n' "${cw[@]}" | median) b=$(printf '%s\n' "${qw[@]}" | median)
  c=$(printf '%s\n' "${cc[@]}" | median) d=$(printf '%s\n' "${qc[@]}" | median)
  printf '%-12s %13s %7s %14s %7s   ratio wall %s, cpu %s (goal: wall at most 1.05)\n' "${mode:-with fsync}" \
    "$a" "$b" "$c" "$d" "$(ratio "$b" "$a")" "$(ratio "$d" "$c")"
done
