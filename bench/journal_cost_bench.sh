#!/usr/bin/env bash
# What the journal and the folder lock cost: two builds of rivelo side by side
# in one run (rounds alternate, so a busy machine hurts both alike), on
#   - the 64 MB rebuild of bench/update_bench.sh (one big file, ~300 edits),
#   - an update of 20,000 small files (2,000 folders' worth of 1-4 KiB files,
#     every file rebuilt by difference), normal and all-or-nothing.
# Prints the median wall time of each and the ratio new / old.  Each small-file
# run flushes 20,000 files to disk, which takes minutes on a slow disk: they
# run SMALL_ROUNDS times (default 1).
#
# Usage: [SMALL_ROUNDS=N] bench/journal_cost_bench.sh OLD_RIVELO NEW_RIVELO [ROUNDS] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
old_bin=$(realpath "$1")
new_bin=$(realpath "$2")
rounds=${3:-5}
work=${4:-build/journal_cost_bench_data}
tool=$(pwd)/build/tools/rivelo-tool
mkdir -p "$work"
work=$(cd "$work" && pwd)

. bench/rebuild_data.sh
make_rebuild_data "$work/big" "$tool"

. bench/small_files_data.sh
make_small_files_data "$work" "$tool"

now() { date +%s%N; }
# time_run BIN UPD OLD_TREE: ms of one run on a fresh copy of OLD_TREE.
time_run() {
  rm -rf "$work/target"
  cp -r "$3" "$work/target"
  sync
  local t0 t1
  t0=$(now)
  "$1" "$2" "$work/target" 2>/dev/null
  t1=$(now)
  ls "$work/target" | grep -q '\.err$' && { echo "run of $1 on $2 failed" >&2; exit 1; }
  echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

printf '%-34s %10s %10s %8s\n' "median, wall ms" "old" "new" "new/old"
for case in "big/update.upd big/old $rounds" "small.upd small-old ${SMALL_ROUNDS:-1}" \
            "small-aon.upd small-old ${SMALL_ROUNDS:-1}"; do
  set -- $case
  : >"$work/old.ms"
  : >"$work/new.ms"
  for _ in $(seq "$3"); do
    time_run "$old_bin" "$work/$1" "$work/$2" >>"$work/old.ms"
    time_run "$new_bin" "$work/$1" "$work/$2" >>"$work/new.ms"
  done
  o=$(median <"$work/old.ms")
  n=$(median <"$work/new.ms")
  awk -v c="$1 (x$3)" -v o="$o" -v n="$n" 'BEGIN { printf "%-34s %10d %10d %8.3f\n", c, o, n, n / o }'
done
