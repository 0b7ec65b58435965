#!/usr/bin/env bash
# -lh5- decoding throughput: our decoder against the LHA decoders of Debian,
# all on the very same bit streams, plus libdeflate's gunzip for scale.
#
# Builds a mixed corpus (binaries from /usr/bin and /usr/lib, text from
# /usr/share) and compresses it twice: once with our encoder (wrapped in a
# level-0 .lzh archive for the peers) and once with jlha, an independent LHA
# encoder (its stream is taken out of the archive for our decoder).  Every
# decoder must give back the corpus byte for byte (the interop check).  Each
# decoder then runs 5 times per stream, writing its output to a file (removed
# between runs, outside the timing); the table shows medians of the
# whole-process wall time and of its CPU time (user + system, the steadier
# figure on a shared machine), MB/s of output, and the ratio of bsdtar's time
# to each.
#   rivelo          the pulled decoder in fixed memory, written piece by
#                   piece, as the update run streams large payloads
#   rivelo-memory   decoded into memory at once, then written
#
# Usage: bench/lh5_bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-60}

scripts/install-deps lhasa libarchive-tools 7zip libdeflate-tools jlha-utils time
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

# Our encoder.
"$tool" encode "$work/data.bin" "$work/ours.lh5"
"$tool" lzh "$work/data.bin" "$work/ours.lh5" "$work/ours.lzh"
# jlha (jlha-utils' own name: its "lha" alternative may point elsewhere).
# Its one-member archive has a level-2 header: a 16-bit header size, the
# method at 2, the compressed and original sizes at 7 and 11; the stream
# follows the header.  Framed for our decoder as the 4-byte original size
# and the stream.
(cd "$work" && jlha aq jlha.lzh data.bin >/dev/null)
python3 - "$work/jlha.lzh" "$work/jlha.lh5" <<'PY'
import struct, sys
a = open(sys.argv[1], 'rb').read()
header, level = struct.unpack_from('<H', a, 0)[0], a[20]
if a[2:7] != b'-lh5-' or level != 2:
    sys.exit('jlha made no -lh5- member with a level-2 header')
packed, original = struct.unpack_from('<II', a, 7)
open(sys.argv[2], 'wb').write(struct.pack('<i', original) + a[header:header + packed])
PY
libdeflate-gzip -6 -c "$work/data.bin" >"$work/data.gz"
printf 'corpus %d bytes; -lh5- stream: ours %d bytes, jlha %d bytes; gzip -6 %d bytes\n' "$size" \
  "$(( $(stat -c %s "$work/ours.lh5") - 4 ))" "$(( $(stat -c %s "$work/jlha.lh5") - 4 ))" \
  "$(stat -c %s "$work/data.gz")"

order=(rivelo rivelo-memory lhasa bsdtar 7zz)
command_for() {  # decoder stream
  case $1 in
    rivelo) echo "$tool pull $work/$2.lh5" ;;
    rivelo-memory) echo "$tool decode $work/$2.lh5" ;;
    lhasa) echo "lhasa -pq $work/$2.lzh" ;;  # by name: jlha-utils takes over "lha"
    bsdtar) echo "bsdtar -xOf $work/$2.lzh" ;;
    7zz) echo "7zz e -so $work/$2.lzh" ;;
    libdeflate-gunzip) echo "libdeflate-gunzip -c $work/data.gz" ;;
  esac
}

# Interop: every decoder must give back the corpus exactly.
for stream in ours jlha; do
  for name in "${order[@]}"; do
    if ! $(command_for "$name" "$stream") 2>/dev/null | cmp -s - "$work/data.bin"; then
      echo "MISMATCH: $name does not decode the $stream stream to the original bytes" >&2
      exit 1
    fi
  done
done
echo "interop: all decoders reproduce the corpus byte for byte from both streams"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Prints "wall_ns cpu_ns": medians of 5 runs, output written to a file.  The
# CPU time is the child's own rusage to the microsecond (time(1) rounds to
# 10 ms, a tenth of what is measured here).
run_once() {  # command... -> "wall_ns cpu_ns"
  python3 - "$work/out.bin" "$@" <<'PY'
import os, subprocess, sys, time
with open(sys.argv[1], 'wb') as out:
    start = time.monotonic_ns()
    child = subprocess.Popen(sys.argv[2:], stdout=out, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic_ns() - start
if status != 0:
    sys.exit('decoder failed: ' + ' '.join(sys.argv[2:]))
print(wall, round((usage.ru_utime + usage.ru_stime) * 1e9))
PY
}
measure() {
  local walls=() cpus=() wall cpu
  for _ in 1 2 3 4 5; do
    rm -f "$work/out.bin"
    read -r wall cpu < <(run_once $1)
    [ -n "$cpu" ] || { echo "no timing for: $1" >&2; exit 1; }
    walls+=("$wall")
    cpus+=("$cpu")
  done
  rm -f "$work/out.bin"
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)"
}

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for stream in ours jlha; do
  printf '\n%s stream:\n| decoder | wall (s) | MB/s | bsdtar / it | CPU (s) | MB/s | bsdtar / it |\n' "$stream"
  printf '|---|---:|---:|---:|---:|---:|---:|\n'
  names=("${order[@]}")
  [ "$stream" = ours ] && names+=(libdeflate-gunzip)
  declare -A wall=() cpu=()
  for name in "${names[@]}"; do
    read -r wall[$name] cpu[$name] < <(measure "$(command_for "$name" "$stream")")
  done
  for name in "${names[@]}"; do
    awk -v n="$name" -v w="${wall[$name]}" -v c="${cpu[$name]}" -v bw="${wall[bsdtar]}" -v bc="${cpu[bsdtar]}" \
      -v size="$size" 'BEGIN { printf "| %s | %.3f | %.0f | %.2f | %.4f | %.0f | %.2f |\n", n, w / 1e9,
        size / 1e6 / (w / 1e9), bw / w, c / 1e9, (c > 0 ? size / 1e6 / (c / 1e9) : 0), (c > 0 ? bc / c : 0) }'
  done
done
echo
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
