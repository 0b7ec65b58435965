#!/usr/bin/env bash
# Whole-file CRC at read speed: `rivelo-tool fingerprint` of a cached file
# against `cat` of the same file to /dev/null, in the same rounds (and an
# older build's fingerprint beside them when BASE_BUILD_DIR is given).  Each
# round runs every program once, in turn; medians of the wall time and of
# the CPU time (user + system, the steadier figure on a shared machine), the
# ratio to cat, and each program's peak resident size are printed, with the
# load of the machine at the start and the end.
#
# Usage: [ROUNDS=N] [MEGABYTES=N] bench/fingerprint_bench.sh [BUILD_DIR] [BASE_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
base=${2:-}

scripts/install-deps time >/dev/null
ninja -C "$build" rivelo-tool >/dev/null
tool=$(pwd)/$build/tools/rivelo-tool
old_tool=
[ -n "$base" ] && old_tool=$(cd "$base" && pwd)/tools/rivelo-tool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((${MEGABYTES:-1024} * 1024 * 1024)) /dev/urandom >"$work/file.bin"
cat "$work/file.bin" >/dev/null  # in the page cache for every program

names=(cat rivelo-tool)
[ -n "$old_tool" ] && names+=(older-build)
command_for() {
  case $1 in
    cat) echo "cat $work/file.bin" ;;
    rivelo-tool) echo "$tool fingerprint $work/file.bin" ;;
    older-build) echo "$old_tool fingerprint $work/file.bin" ;;
  esac
}
declare -A walls=() cpus=() peaks=()
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= ${ROUNDS:-7}; round++)); do
  for name in "${names[@]}"; do
    t0=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$work/time" $(command_for "$name") >/dev/null
    t1=$(date +%s%N)
    read -r user system peak <"$work/time"
    walls[$name]+="$(((t1 - t0) / 1000)) "
    cpus[$name]+="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1e6 }') "
    peaks[$name]=$peak
  done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '| %s MiB cached | wall (s) | / cat | CPU (s) | / cat | peak (MiB) |\n|---|---:|---:|---:|---:|---:|\n' \
  "${MEGABYTES:-1024}"
cat_wall=$(echo "${walls[cat]}" | median) cat_cpu=$(echo "${cpus[cat]}" | median)
for name in "${names[@]}"; do
  awk -v n="$name" -v w="$(echo "${walls[$name]}" | median)" -v c="$(echo "${cpus[$name]}" | median)" \
    -v cw="$cat_wall" -v cc="$cat_cpu" -v p="${peaks[$name]}" \
    'BEGIN { printf "| %s | %.3f | %.2f | %.3f | %.2f | %.1f |\n", n, w / 1e6, w / cw, c / 1e6, (cc > 0 ? c / cc : 0), p / 1024 }'
done
