#!/usr/bin/env bash
# The cost per entry of many small files: two builds of rivelo side by side in
# one run (rounds alternate, so a busy machine hurts both alike), applying
# 20,000 small rebuilds (bench/small_files_data.sh), normal and all-or-nothing,
# each with the real flushes to the disk and under eatmydata (flushes turned
# into no-ops, which shows the work beside them).  Prints the median wall
# time per entry of each, its peak resident size, and the ratio new / old.
#
# Usage: bench/small_files_bench.sh OLD_RIVELO NEW_RIVELO [ROUNDS] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
old_bin=$(realpath "$1")
new_bin=$(realpath "$2")
rounds=${3:-3}
work=${4:-build/small_files_bench_data}
tool=$(pwd)/build/tools/rivelo-tool
scripts/install-deps eatmydata time
mkdir -p "$work"
work=$(cd "$work" && pwd)

. bench/small_files_data.sh
make_small_files_data "$work" "$tool"
entries=20000

# run_once WRAPPER BIN UPD: "ms kib" of one run on a fresh copy of the old tree.
run_once() {
  rm -rf "$work/target"
  cp -r "$work/small-old" "$work/target"
  sync
  local t0 t1
  t0=$(date +%s%N)
  $1 /usr/bin/time -f %M -o "$work/rss" "$2" "$3" "$work/target" 2>/dev/null
  t1=$(date +%s%N)
  ls "$work/target" | grep -q '\.err$' && { echo "run of $2 on $3 failed" >&2; exit 1; }
  echo "$(((t1 - t0) / 1000000)) $(cat "$work/rss")"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf '%-28s %12s %12s %8s %10s %10s\n' "median (x$rounds)" "old ms/entry" "new ms/entry" "new/old" \
  "old KiB" "new KiB"
for upd in small.upd small-aon.upd; do
  for wrapper in "" eatmydata; do
    : >"$work/old.out"
    : >"$work/new.out"
    for _ in $(seq "$rounds"); do
      run_once "$wrapper" "$old_bin" "$work/$upd" >>"$work/old.out"
      run_once "$wrapper" "$new_bin" "$work/$upd" >>"$work/new.out"
    done
    o=$(cut -d' ' -f1 <"$work/old.out" | median)
    n=$(cut -d' ' -f1 <"$work/new.out" | median)
    or=$(cut -d' ' -f2 <"$work/old.out" | sort -n | tail -1)
    nr=$(cut -d' ' -f2 <"$work/new.out" | sort -n | tail -1)
    awk -v c="$upd ${wrapper:-fsync}" -v o="$o" -v n="$n" -v e="$entries" -v or="$or" -v nr="$nr" \
      'BEGIN { printf "%-28s %12.3f %12.3f %8.3f %10d %10d\n", c, o / e, n / e, n / o, or, nr }'
  done
done
rm -rf "$work/target"
