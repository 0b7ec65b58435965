#!/usr/bin/env bash
# The 64 MB rebuild of bench/update_bench.sh, applied by the Linux rivelo and
# by rivelo.exe under Wine, side by side in one run: what the Windows build
# costs when Wine stands in for Windows (for interest; Wine adds its own
# file-system layer, so this is no measure of Windows itself).
#
# Usage: bench/update_bench_wine.sh [BUILD_DIR] [WINDOWS_BUILD_DIR] [WORK_DIR]
# (scripts/test-windows makes the Windows build and its Wine prefix.)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
build_win=${2:-build-win}
work=${3:-$build/update_bench_data}

ninja -C "$build" rivelo rivelo-tool >/dev/null
ninja -C "$build_win" rivelo >/dev/null
rivelo=$(pwd)/$build/app/rivelo
rivelo_exe=$(pwd)/$build_win/app/rivelo.exe
mkdir -p "$work"
work=$(cd "$work" && pwd)
. bench/rebuild_data.sh
make_rebuild_data "$work" "$(pwd)/$build/tools/rivelo-tool"

export WINEPREFIX=$(pwd)/$build_win/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
/usr/lib/wine/wineserver -p >/dev/null 2>&1 </dev/null || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$wine" cmd.exe /c exit >/dev/null 2>&1 </dev/null  # Wine's services, started off our output
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

now() { date +%s%N; }
reset_target() {
  rm -rf "$work/target"
  mkdir -p "$work/target"
  cp "$work/old/big.bin" "$work/target/big.bin"
  sync
}
"$wine" "$rivelo_exe" --version >/dev/null  # Wine's own start-up, once, outside the timing

linux=() windows=()
for round in 1 2 3 4 5; do
  reset_target
  t0=$(now); RIVELO_UI=console "$rivelo" "$work/update.upd" "$work/target" 2>/dev/null; t1=$(now)
  cmp -s "$work/target/big.bin" "$work/new/big.bin" || { echo "Linux: not the new file" >&2; exit 1; }
  linux+=($(((t1 - t0) / 1000000)))
  reset_target
  t0=$(now); RIVELO_UI=console "$wine" "$rivelo_exe" "$(winpath "$work/update.upd")" "$(winpath "$work/target")" \
    2>/dev/null; t1=$(now)
  cmp -s "$work/target/big.bin" "$work/new/big.bin" || { echo "Wine: not the new file" >&2; exit 1; }
  windows+=($(((t1 - t0) / 1000000)))
done
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
printf '%-40s %8s   %s\n' "64 MB rebuild, 5 rounds" "median" "all (ms)"
printf '%-40s %8d   %s\n' "rivelo (Linux)" "$(median "${linux[@]}")" "${linux[*]}"
printf '%-40s %8d   %s\n' "rivelo.exe under Wine" "$(median "${windows[@]}")" "${windows[*]}"
