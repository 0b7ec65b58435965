#!/usr/bin/env bash
# -lh5- decoding throughput: our decoder against the LHA decoders of Debian,
# all on the very same bit stream, plus libdeflate's gunzip for scale.
# "rivelo" decodes into memory at once, "rivelo-pull" through the pulled
# decoder in fixed memory, as the update run streams large payloads.
#
# Builds a mixed corpus (binaries from /usr/bin and /usr/lib, text from
# /usr/share), encodes it once with our encoder, wraps the stream in a
# level-0 .lzh archive, checks that every peer decodes it byte for byte (the
# interop check) and prints best-of-3 wall times as MB/s, output to /dev/null.
#
# Usage: bench/lh5_bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-40}

scripts/install-deps lhasa libarchive-tools 7zip libdeflate-tools
ninja -C "$build" -j2 lh5_tool >/dev/null
tool=$(pwd)/$build/bench/lh5_tool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Corpus: 60% binaries, 40% text.
bin_bytes=$((megabytes * 1024 * 1024 * 6 / 10))
text_bytes=$((megabytes * 1024 * 1024 - bin_bytes))
{ find /usr/bin /usr/lib -type f -size +16k 2>/dev/null | sort | xargs cat 2>/dev/null || true; } |
  head -c "$bin_bytes" >"$work/data.bin"
{ find /usr/share -type f \( -name '*.txt' -o -name '*.pm' -o -name '*.py' -o -name '*.h' -o -name '*.html' \
    -o -name '*.xml' -o -name '*.pl' -o -name 'copyright' \) 2>/dev/null | sort | xargs cat 2>/dev/null || true; } |
  head -c "$text_bytes" >>"$work/data.bin"
size=$(stat -c %s "$work/data.bin")

"$tool" encode "$work/data.bin" "$work/data.lh5"
"$tool" lzh "$work/data.bin" "$work/data.lh5" "$work/data.lzh"
libdeflate-gzip -6 -c "$work/data.bin" >"$work/data.gz"
printf 'corpus %d bytes; -lh5- stream %d bytes; gzip -6 %d bytes\n' "$size" \
  "$(( $(stat -c %s "$work/data.lh5") - 4 ))" "$(stat -c %s "$work/data.gz")"

declare -A commands=(
  [rivelo]="$tool decode $work/data.lh5"
  [rivelo-pull]="$tool pull $work/data.lh5"
  [lha]="lhasa -pq $work/data.lzh"  # lhasa by name: jlha-utils takes over "lha"
  [bsdtar]="bsdtar -xOf $work/data.lzh"
  [7zz]="7zz e -so $work/data.lzh"
  [libdeflate-gunzip]="libdeflate-gunzip -c $work/data.gz"
)
order=(rivelo rivelo-pull lha bsdtar 7zz libdeflate-gunzip)

# Interop: every decoder must give back the corpus exactly.
for name in "${order[@]}"; do
  if ! ${commands[$name]} 2>/dev/null | cmp -s - "$work/data.bin"; then
    echo "MISMATCH: $name does not decode the stream to the original bytes" >&2
    exit 1
  fi
done
echo "interop: all decoders reproduce the corpus byte for byte"

best_time() {
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    $1 >/dev/null 2>&1
    end=$(date +%s%N)
    local t=$((end - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

printf '\n| decoder | best of 3 (s) | MB/s |\n|---|---:|---:|\n'
for name in "${order[@]}"; do
  ns=$(best_time "${commands[$name]}")
  awk -v n="$name" -v ns="$ns" -v size="$size" \
    'BEGIN { printf "| %s | %.3f | %.0f |\n", n, ns / 1e9, size / 1e6 / (ns / 1e9) }'
done
