#!/usr/bin/env bash
# Update-file size on real version pairs of published packages, against
# xdelta3 and zstd.
#
# For each pair the two versions are fetched with `npm pack` (kept in a cache
# folder), unpacked, and `rivelo-tool make` writes the update file.  The file
# is applied with `rivelo` to a copy of the old tree and the result compared
# byte for byte with the new tree.  The -lh5- payload is also wrapped in a
# level-0 .lzh archive and decoded by lhasa, bsdtar and 7-Zip.  Printed per
# pair: our size, `xdelta3 -e -9 -s` and `zstd -19 --patch-from` per changed
# file (whole for added files) summed up, the ratios, and the time to make
# (ours against xdelta3 for all files, one after another).  The peers'
# figures are kept in the cache folder after their first run; delete
# peers-*.txt there to measure them again.  MAKE_OPTIONS (--fast, --best) go
# to `rivelo-tool make`.
#
# Then the large few-changes cases: a 96 MB file of real binaries (the shared
# libraries of this machine laid end to end, with their zero runs and repeats)
# and one of random bytes, each with 7 bytes flipped.  Printed for each: the
# update file's size, the time to make it (without and with the self-check)
# and the peak memory, beside `xdelta3 -e -9 -s` on the same files; the update
# file is applied with `rivelo` and the result compared.
#
# With LARGE=0 only the real pairs are measured (a quick loop while tuning),
# with PAIRS=N only the first N of them.
#
# Usage: [LARGE=0] bench/make_pairs.sh [BUILD_DIR] [CACHE_DIR] [-- MAKE_OPTIONS...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cache=${2:-$build/make_pairs_cache}
shift $(($# < 2 ? $# : 2))
[ "${1:-}" = "--" ] && shift
make_options=("$@")

scripts/install-deps xdelta3 zstd lhasa libarchive-tools 7zip time >/dev/null
ninja -C "$build" rivelo rivelo-tool lh5_tool >/dev/null
rivelo=$(pwd)/$build/app/rivelo
tool=$(pwd)/$build/tools/rivelo-tool
lh5_tool=$(pwd)/$build/bench/lh5_tool
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two kinds of product: programs shipped as native binaries (esbuild in Go,
# biome and swc in Rust) and libraries shipped as many script files
# (typescript, prettier, three, eslint).  Each pair is one release apart.
pairs=(
  "typescript 5.3.3 5.4.5"
  "@esbuild/linux-x64 0.20.0 0.20.2"
  "prettier 3.1.1 3.2.5"
  "@biomejs/cli-linux-x64 1.5.2 1.5.3"
  "@swc/core-linux-x64-gnu 1.3.100 1.3.101"
  "three 0.160.0 0.160.1"
  "eslint 8.56.0 8.57.0"
)
pairs=("${pairs[@]:0:${PAIRS:-${#pairs[@]}}}")

fetch() {  # package version -> path of the tarball
  local name=${1//@/}
  name=${name//\//-}
  local file="$cache/$name-$2.tgz"
  if [ ! -s "$file" ]; then
    (cd "$cache" && npm pack --silent "$1@$2" >/dev/null)
  fi
  echo "$file"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

ratios=()
printf '| pair | rivelo | xdelta3 -9 | zstd -19 | rivelo/xdelta3 | rivelo/zstd | make (ms) | xdelta3 (ms) |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|\n'
for pair in "${pairs[@]}"; do
  read -r pkg v1 v2 <<<"$pair"
  d="$work/pair"
  rm -rf "$d"
  mkdir -p "$d/a" "$d/b"
  tar -xzf "$(fetch "$pkg" "$v1")" -C "$d/a"
  tar -xzf "$(fetch "$pkg" "$v2")" -C "$d/b"
  # An update file never creates folders: give the old tree every folder of
  # the new one.
  (cd "$d/b" && find . -type d) | (cd "$d/a" && xargs mkdir -p)

  t0=$(now_ms)
  "$tool" make "${make_options[@]}" --no-check "$d/a" "$d/b" "$d/u.upd" >/dev/null
  t1=$(now_ms)
  ours=$(stat -c %s "$d/u.upd")

  cp -r "$d/a" "$d/target"
  "$rivelo" "$d/u.upd" "$d/target" >/dev/null 2>&1 || true
  rm -f "$d/target/u.log" "$d/target/u.err"
  if ! diff -r "$d/target" "$d/b" >/dev/null; then
    echo "MISMATCH: applying the update file for $pkg $v1 -> $v2 does not give $v2" >&2
    exit 1
  fi

  # The payload as a .lzh member, for the LHA decoders of other projects.
  tail -c +85 "$d/u.upd" >"$d/payload.lh5"
  "$lh5_tool" decode "$d/payload.lh5" >"$d/payload.bin"
  "$lh5_tool" lzh "$d/payload.bin" "$d/payload.lh5" "$d/payload.lzh"
  mkdir "$d/lha"
  (cd "$d/lha" && lhasa -xq ../payload.lzh)  # by name: jlha-utils takes over "lha"
  for decoder in lha bsdtar 7zz; do
    case $decoder in
      lha) command="cat $d/lha/data.bin" ;;
      bsdtar) command="bsdtar -xOf $d/payload.lzh" ;;
      7zz) command="7zz e -so $d/payload.lzh" ;;
    esac
    if ! $command 2>/dev/null | cmp -s - "$d/payload.bin"; then
      echo "MISMATCH: $decoder does not decode the payload of $pkg $v1 -> $v2" >&2
      exit 1
    fi
  done

  # The peers' figures do not change between runs: kept in the cache.
  peers="$cache/peers-${pkg//\//-}-$v1-$v2.txt"
  if [ ! -s "$peers" ]; then
    xd=0 zs=0 xd_ms=0
    while read -r rel; do
      new="$d/b/$rel" old="$d/a/$rel"
      if [ -f "$old" ]; then
        cmp -s "$old" "$new" && continue
        s0=$(now_ms)
        x=$(xdelta3 -e -9 -s "$old" "$new" | wc -c)
        s1=$(now_ms)
        z=$(zstd -q -19 --patch-from="$old" -c "$new" 2>/dev/null | wc -c)
      else
        s0=$(now_ms)
        x=$(xdelta3 -e -9 "$new" | wc -c)
        s1=$(now_ms)
        z=$(zstd -q -19 -c "$new" | wc -c)
      fi
      xd=$((xd + x)) zs=$((zs + z)) xd_ms=$((xd_ms + s1 - s0))
    done < <(cd "$d/b" && find . -type f | sed 's|^\./||' | sort)
    echo "$xd $zs $xd_ms" >"$peers"
  fi
  read -r xd zs xd_ms <"$peers"

  awk -v p="$pkg $v1 -> $v2" -v o="$ours" -v x="$xd" -v z="$zs" -v m="$((t1 - t0))" -v xm="$xd_ms" \
    'BEGIN { printf "| %s | %d | %d | %d | %.2fx | %.2fx | %d | %d |\n", p, o, x, z, o / x, o / z, m, xm }'
  ratios+=("$(awk -v o="$ours" -v x="$xd" 'BEGIN { printf "%.4f", o / x }')")
done
median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2fx", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '\nmedian of rivelo/xdelta3 over the %d pairs: %s' "${#ratios[@]}" "$(median_of "${ratios[@]}")"
[ "${#ratios[@]}" -gt 3 ] && printf ' (over the first three: %s)' "$(median_of "${ratios[@]:0:3}")"
printf '\n'

# The large few-changes cases.
[ "${LARGE:-1}" = 0 ] && exit 0
large_size=$((96 * 1000 * 1000))
flip() {  # in out seed: a copy of in with 7 bytes flipped
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
data = bytearray(open(sys.argv[1], "rb").read())
r = random.Random(int(sys.argv[3]))
for _ in range(7):
    data[r.randrange(len(data))] ^= 0xFF
open(sys.argv[2], "wb").write(data)
PY
}
measure() {  # output-file command...: runs it, prints "seconds peak_kib"
  local out=$1
  shift
  /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >"$out"
  cat "$work/time.txt"
}
printf '\n| large case | rivelo size | make s | make+check s | peak MiB | xdelta3 size | xdelta3 s | xdelta3 peak MiB |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|\n'
for kind in binaries random; do
  d="$work/large"
  rm -rf "$d"
  mkdir -p "$d/a" "$d/b"
  if [ "$kind" = binaries ]; then
    { find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name "*.so*" -print0 | sort -z | xargs -0 cat 2>/dev/null || true; } |
      head -c "$large_size" >"$d/a/data.bin"
  else
    head -c "$large_size" /dev/urandom >"$d/a/data.bin"
  fi
  flip "$d/a/data.bin" "$d/b/data.bin" 20
  read -r make_s peak < <(measure /dev/null "$tool" make --no-check "${make_options[@]}" "$d/a" "$d/b" "$d/u.upd")
  ours=$(stat -c %s "$d/u.upd")
  rm -f "$d/u.upd"
  read -r check_s _ < <(measure /dev/null "$tool" make "${make_options[@]}" "$d/a" "$d/b" "$d/u.upd")
  cp -r "$d/a" "$d/target"
  "$rivelo" "$d/u.upd" "$d/target" >/dev/null 2>&1 || true
  rm -f "$d/target/u.log" "$d/target/u.err"
  if ! cmp -s "$d/target/data.bin" "$d/b/data.bin"; then
    echo "MISMATCH: applying the update file of the large $kind case does not give the new file" >&2
    exit 1
  fi
  read -r xd_s xd_peak < <(measure "$d/x.vcdiff" xdelta3 -e -9 -c -s "$d/a/data.bin" "$d/b/data.bin")
  xd=$(stat -c %s "$d/x.vcdiff")
  awk -v k="$kind, 96 MB, 7 bytes flipped" -v o="$ours" -v m="$make_s" -v c="$check_s" -v p="$peak" -v x="$xd" \
    -v xs="$xd_s" -v xp="$xd_peak" \
    'BEGIN { printf "| %s | %d | %.1f | %.1f | %.0f | %d | %.1f | %.0f |\n", k, o, m, c, p / 1024, x, xs, xp / 1024 }'
  rm -rf "$d"
done
