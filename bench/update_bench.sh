#!/usr/bin/env bash
# The whole update on the path users take: `rivelo UPDFILE TARGETDIR` rebuilds
# a 64 MB file of real binary data with about 300 small edits (both
# fingerprint checks, the temporary file, its fsync and the rename included),
# against the least any safe replacement of the file pays, in the same run on
# the same file system: writing the new file under another name in the
# target folder, flushing it, renaming it over the old one (which frees the
# old file's blocks) and flushing the folder (`cp`, `sync FILE`, `mv`,
# `sync FOLDER`).  Also: the same update with fsync turned into a no-op by
# eatmydata (what durability costs), and the peak resident size of the
# update.  The three are measured in turn, round after round; medians and
# bests are printed (the machine may be shared: look at the medians).
#
# With BASE_BUILD_DIR, a build of older code, its update is timed in the same
# rounds too.
#
# Usage: [ROUNDS=N] bench/update_bench.sh [BUILD_DIR] [WORK_DIR] [BASE_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/update_bench_data}
base=${3:-}

scripts/install-deps eatmydata time
ninja -C "$build" rivelo rivelo-tool >/dev/null
rivelo=$(pwd)/$build/app/rivelo
tool=$(pwd)/$build/tools/rivelo-tool
old_rivelo=
[ -n "$base" ] && old_rivelo=$(cd "$base" && pwd)/app/rivelo
mkdir -p "$work"
work=$(cd "$work" && pwd)

. bench/rebuild_data.sh
make_rebuild_data "$work" "$tool"
echo "update file: $(stat -c %s "$work/update.upd") bytes for $(stat -c %s "$work/new/big.bin") bytes of new file"

now() { date +%s%N; }
reset_target() {
  rm -rf "$work/target"
  mkdir -p "$work/target"
  cp "$work/old/big.bin" "$work/target/big.bin"
  sync
}

rounds=${ROUNDS:-7}
timed() {  # command... -> milliseconds on stdout
  local t0 t1
  t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
  echo $(((t1 - t0) / 1000000))
}
safe_replace() {
  cp "$work/new/big.bin" "$work/target/big.bin.new" && sync "$work/target/big.bin.new" &&
    mv -f "$work/target/big.bin.new" "$work/target/big.bin" && sync "$work/target"
}
updates=() nosyncs=() replaces=() olds=()
for ((round = 1; round <= rounds; round++)); do
  reset_target
  updates+=("$(timed "$rivelo" "$work/update.upd" "$work/target")")
  cmp -s "$work/target/big.bin" "$work/new/big.bin" || { echo "the update did not give the new file" >&2; exit 1; }

  reset_target
  replaces+=("$(timed safe_replace)")
  cmp -s "$work/target/big.bin" "$work/new/big.bin" || { echo "the replacement did not give the new file" >&2; exit 1; }

  reset_target
  nosyncs+=("$(timed eatmydata "$rivelo" "$work/update.upd" "$work/target")")

  if [ -n "$old_rivelo" ]; then
    reset_target
    olds+=("$(timed "$old_rivelo" "$work/update.upd" "$work/target")")
  fi
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
best() { printf '%s\n' "$@" | sort -n | head -n 1; }

reset_target
rss=$(/usr/bin/time -f %M "$rivelo" "$work/update.upd" "$work/target" 2>&1 >/dev/null | tail -n 1)
old_rss=
if [ -n "$old_rivelo" ]; then
  reset_target
  old_rss=$(/usr/bin/time -f %M "$old_rivelo" "$work/update.upd" "$work/target" 2>&1 >/dev/null | tail -n 1)
fi
rm -rf "$work/target"

printf '%-48s %8s %8s\n' "wall time of $rounds rounds, ms" median best
printf '%-48s %8d %8d\n' "rivelo (update with fsync)" "$(median "${updates[@]}")" "$(best "${updates[@]}")"
printf '%-48s %8d %8d\n' "rivelo under eatmydata (fsync a no-op)" "$(median "${nosyncs[@]}")" "$(best "${nosyncs[@]}")"
[ -n "$old_rivelo" ] && printf '%-48s %8d %8d\n' "older build (update with fsync)" "$(median "${olds[@]}")" \
  "$(best "${olds[@]}")"
printf '%-48s %8d %8d\n' "safe replacement (write, fsync, rename, fsync)" "$(median "${replaces[@]}")" \
  "$(best "${replaces[@]}")"
awk -v a="$(median "${updates[@]}")" -v b="$(median "${replaces[@]}")" \
  'BEGIN { printf "ratio of medians, update / safe replacement: %.2f (goal at most 1.2)\n", a / b }'
awk -v r="$rss" 'BEGIN { printf "peak resident size of the update: %.1f MiB\n", r / 1024 }'
[ -n "$old_rss" ] && awk -v r="$old_rss" 'BEGIN { printf "peak resident size, older build: %.1f MiB\n", r / 1024 }'
exit 0
