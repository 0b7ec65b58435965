#!/usr/bin/env bash
# What checking signatures costs a whole update: the same update applied by
# `rivelo UPDFILE TARGETDIR` and by `rivelo --trusted-key KEY UPDFILE
# TARGETDIR` (which hashes the update file as the run reads it, or a private
# copy of it when others could change the file, and waits for the signature's
# verdict before it changes anything), in alternating rounds on the same file
# system.  Two updates:
#   add      one 768 MB file added (2/3 the machine's own binaries, 1/3
#            random bytes, as bench/memory_bench.sh makes them)
#   rebuild  the 64 MB rebuild of bench/update_bench.sh (bench/rebuild_data.sh)
# Medians and bests in milliseconds, the median CPU time (user + system) of
# each, the ratio of the medians (goal: at most 1.05) and the machine's load
# before and after.  The peak resident size of the signed run is printed too.
#
# Usage: [ROUNDS=N] bench/signature_bench.sh [BUILD_DIR] [WORK_DIR] [SCENARIO...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/signature_bench_data}
shift $(($# < 2 ? $# : 2))
scenarios=${*:-add rebuild}

scripts/install-deps time
ninja -C "$build" rivelo rivelo-tool make_big_update >/dev/null
mkdir -p "$work"
work=$(cd "$work" && pwd)
rivelo=$(pwd)/$build/app/rivelo
tool=$(pwd)/$build/tools/rivelo-tool
maker=$(pwd)/$build/bench/make_big_update
rounds=${ROUNDS:-5}

[ -f "$work/key.pub" ] || "$tool" keygen "$work/key.pub" "$work/key.sec" --no-password >/dev/null

make_add() {
  local dir=$work/add
  [ -f "$dir/update.upd" ] && return 0
  rm -rf "$dir" && mkdir -p "$dir/old" "$dir/new"
  { find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 2 -type f -size +100k 2>/dev/null | sort |
      xargs cat 2>/dev/null || true; } | head -c 512000000 >"$dir/bin.part"
  head -c 256000000 /dev/urandom >"$dir/rnd.part"
  cat "$dir/bin.part" "$dir/rnd.part" >"$dir/new/big.bin"
  rm "$dir/bin.part" "$dir/rnd.part"
  echo "add big.bin $dir/new/big.bin" | "$maker" "$dir/update.upd"
}

make_rebuild() {
  . bench/rebuild_data.sh
  make_rebuild_data "$work/rebuild" "$tool"
}

timed() {  # command... -> "wall-ms cpu-ms" on stdout
  local out
  out=$(mktemp)
  /usr/bin/time -o "$out" -f '%e %U %S' "$@" >/dev/null 2>&1 || true
  awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }' "$out"
  rm -f "$out"
}
wall() { printf '%s\n' "$@" | cut -d' ' -f1; }
cpu() { printf '%s\n' "$@" | cut -d' ' -f2; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }

for s in $scenarios; do
  "make_$s"
  dir=$work/$s
  "$tool" sign "$dir/update.upd" --key "$work/key.sec" >/dev/null
  reset_target() {
    rm -rf "$work/target" && mkdir -p "$work/target"
    [ -d "$dir/old" ] && cp -r "$dir/old/." "$work/target/"
    sync
  }
  plain=() signed=()
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for ((round = 1; round <= rounds; round++)); do
    reset_target
    plain+=("$(timed "$rivelo" "$dir/update.upd" "$work/target")")
    cmp -s "$work/target/big.bin" "$dir/new/big.bin" || { echo "$s: the update did not give the new file" >&2; exit 1; }
    reset_target
    signed+=("$(timed "$rivelo" --exit-status --trusted-key "$work/key.pub" "$dir/update.upd" "$work/target")")
    cmp -s "$work/target/big.bin" "$dir/new/big.bin" || { echo "$s: the signed update did not apply" >&2; exit 1; }
  done
  reset_target
  rss=$(/usr/bin/time -f %M "$rivelo" --trusted-key "$work/key.pub" "$dir/update.upd" "$work/target" 2>&1 >/dev/null |
    tail -n 1)
  mapfile -t pw < <(wall "${plain[@]}"); mapfile -t sw < <(wall "${signed[@]}")
  mapfile -t pc < <(cpu "${plain[@]}"); mapfile -t sc < <(cpu "${signed[@]}")
  mp=$(median "${pw[@]}") ms=$(median "${sw[@]}")
  echo "$s: update file $(stat -c %s "$dir/update.upd") bytes, $rounds rounds, load $load_before -> $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "  without --trusted-key: median ${mp} ms, best $(best "${pw[@]}") ms, CPU median $(median "${pc[@]}") ms"
  echo "  with --trusted-key:    median ${ms} ms, best $(best "${sw[@]}") ms, CPU median $(median "${sc[@]}") ms, peak ${rss} KB"
  awk -v a="$ms" -v b="$mp" 'BEGIN { printf "  ratio of medians: %.3f (goal: at most 1.05)\n", a / b }'
done
