#!/usr/bin/env bash
# An add in one pass: `rivelo UPDFILE TARGETDIR` adding one large file of
# mixed binaries and random bytes (768 MB by default), against the least an
# add costs, `cp` of the file into the folder and `sync` of it, and against
# an older build when BASE_BUILD_DIR is given.  The update file and the file
# are in the page cache for every program; each round runs every program once,
# in turn, on a fresh target folder.  Medians of the wall time, the ratio to
# cp + sync, the median CPU time (user + system, all threads), and each
# program's peak resident size are printed with the load of the machine at
# the start and the end.
#
# Usage: [ROUNDS=N] [MEGABYTES=N] bench/add_bench.sh [BUILD_DIR] [BASE_BUILD_DIR] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
base=${2:-}
megabytes=${MEGABYTES:-768}
work=${3:-$build/add_bench_data}

scripts/install-deps time >/dev/null
ninja -C "$build" rivelo make_big_update >/dev/null
rivelo=$(pwd)/$build/app/rivelo
old_rivelo=
[ -n "$base" ] && old_rivelo=$(cd "$base" && pwd)/app/rivelo
mkdir -p "$work"
work=$(cd "$work" && pwd)

data=$work/$megabytes
if [ ! -f "$data/update.upd" ]; then
  mkdir -p "$data"
  # Two parts binaries to one part random bytes, in pieces of 96 and 48 MB.
  { find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 2 -type f -size +100k 2>/dev/null | sort |
      xargs cat 2>/dev/null || true; } | head -c $((megabytes * 1000000 * 2 / 3)) >"$data/bin.part"
  head -c $((megabytes * 1000000 - $(stat -c %s "$data/bin.part"))) /dev/urandom >"$data/rnd.part"
  python3 - "$data" <<'PY'
import sys
w = sys.argv[1]
b, r, o = open(w + '/bin.part', 'rb'), open(w + '/rnd.part', 'rb'), open(w + '/big.bin', 'wb')
while True:
    x, y = b.read(96_000_000), r.read(48_000_000)
    if not x and not y: break
    o.write(x); o.write(y)
PY
  rm "$data/bin.part" "$data/rnd.part"
  echo "add big.bin $data/big.bin" | BIG_UPDATE_MATCHES=1 "$build/bench/make_big_update" "$data/update.upd"
fi
echo "update file $(stat -c %s "$data/update.upd") bytes for $(stat -c %s "$data/big.bin") bytes"

fresh() {
  rm -rf "$work/target" && mkdir -p "$work/target"
  cat "$data/update.upd" "$data/big.bin" >/dev/null
  sync
}
names=(rivelo cp+sync)
[ -n "$old_rivelo" ] && names+=(older-build)
run() {
  case $1 in
    rivelo) "$rivelo" "$data/update.upd" "$work/target" ;;
    older-build) "$old_rivelo" "$data/update.upd" "$work/target" ;;
    cp+sync) cp "$data/big.bin" "$work/target/" && sync "$work/target/big.bin" ;;
  esac
}
export -f run
export rivelo old_rivelo data work
declare -A walls=() peaks=() cpus=()
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= ${ROUNDS:-5}; round++)); do
  for name in "${names[@]}"; do
    fresh
    t0=$(date +%s%N)
    /usr/bin/time -f '%M %U %S' -o "$work/time" bash -c "run $name" >/dev/null 2>&1
    t1=$(date +%s%N)
    cmp -s "$work/target/big.bin" "$data/big.bin" || { echo "$name did not give the file" >&2; exit 1; }
    walls[$name]+="$(((t1 - t0) / 1000000)) "
    read -r peak user system < <(tail -n 1 "$work/time")
    peaks[$name]=$peak
    cpus[$name]+="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }') "
  done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$work/target"

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '| add of %s MB | wall (s) | / cp+sync | CPU (s) | peak (MiB) |\n|---|---:|---:|---:|---:|\n' "$megabytes"
cp_wall=$(echo "${walls[cp+sync]}" | median)
for name in "${names[@]}"; do
  awk -v n="$name" -v w="$(echo "${walls[$name]}" | median)" -v c="$cp_wall" -v p="${peaks[$name]}" \
    -v u="$(echo "${cpus[$name]}" | median)" \
    'BEGIN { printf "| %s | %.2f | %.2f | %.2f | %.1f |\n", n, w / 1e3, w / c, u / 1e3, p / 1024 }'
done
