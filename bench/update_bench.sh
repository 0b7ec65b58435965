#!/usr/bin/env bash
# The whole update on the path users take: `rivelo UPDFILE TARGETDIR` rebuilds
# a 64 MB file of real binary data with about 300 small edits (both
# fingerprint checks, the temporary file, its fsync and the rename included),
# against copying the new file and flushing it (`cp`, then `sync FILE`) in the
# same run, on the same file system.  Also: the same update with fsync turned
# into a no-op by eatmydata (what durability costs), and the peak resident
# size of the update.
#
# Usage: bench/update_bench.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/update_bench_data}

scripts/install-deps eatmydata time
ninja -C "$build" rivelo rivelo-tool >/dev/null
rivelo=$(pwd)/$build/app/rivelo
tool=$(pwd)/$build/tools/rivelo-tool
mkdir -p "$work"
work=$(cd "$work" && pwd)

. bench/rebuild_data.sh
make_rebuild_data "$work" "$tool"
echo "update file: $(stat -c %s "$work/update.upd") bytes for $(stat -c %s "$work/new/big.bin") bytes of new file"

now() { date +%s%N; }
reset_target() {
  rm -rf "$work/target" "$work/copy"
  mkdir -p "$work/target" "$work/copy"
  cp "$work/old/big.bin" "$work/target/big.bin"
  sync
}

best_update=999999 best_nosync=999999 best_copy=999999
for round in 1 2 3 4 5; do
  reset_target
  t0=$(now); "$rivelo" "$work/update.upd" "$work/target" 2>/dev/null; t1=$(now)
  cmp -s "$work/target/big.bin" "$work/new/big.bin" || { echo "the update did not give the new file" >&2; exit 1; }
  ms=$(((t1 - t0) / 1000000)); [ "$ms" -lt "$best_update" ] && best_update=$ms

  reset_target
  t0=$(now); eatmydata "$rivelo" "$work/update.upd" "$work/target" 2>/dev/null; t1=$(now)
  ms=$(((t1 - t0) / 1000000)); [ "$ms" -lt "$best_nosync" ] && best_nosync=$ms

  t0=$(now); cp "$work/new/big.bin" "$work/copy/big.bin"; sync "$work/copy/big.bin"; t1=$(now)
  ms=$(((t1 - t0) / 1000000)); [ "$ms" -lt "$best_copy" ] && best_copy=$ms
done

reset_target
rss=$(/usr/bin/time -f %M "$rivelo" "$work/update.upd" "$work/target" 2>&1 >/dev/null | tail -n 1)
payload=$("$tool" info "$work/update.upd" | sed -n 's/^Payload size: *\([0-9]*\) bytes decoded.*/\1/p')

printf '%-44s %8s\n' "best of 5, wall time" "ms"
printf '%-44s %8d\n' "rivelo (update with fsync)" "$best_update"
printf '%-44s %8d\n' "rivelo under eatmydata (fsync a no-op)" "$best_nosync"
printf '%-44s %8d\n' "cp + sync of the new file" "$best_copy"
awk -v a="$best_update" -v b="$best_copy" 'BEGIN { printf "ratio update / copy: %.2f (goal at most 1.5)\n", a / b }'
awk -v r="$rss" -v p="$payload" 'BEGIN { printf "peak resident size: %.1f MiB; decoded payload %.1f MiB; limit payload + 24 MiB = %.1f MiB\n", r / 1024, p / 1048576, p / 1048576 + 24 }'
