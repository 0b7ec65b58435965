#!/usr/bin/env bash
# Many files in a payload too large to be decoded into memory (over 16 MiB),
# so that it is streamed and its coding checked before the first batch is
# placed: two builds of rivelo side by side in one run (rounds alternate, so
# a busy machine hurts both alike), on two updates that add files to an
# empty tree:
#   mixed  200 files of 500 B to 3 MB (about 39 MB): binaries, text, random
#   many   2,000 files of 12 KB taken from the machine's binaries (24 MB)
# each with the real flushes to the disk and under eatmydata (flushes turned
# into no-ops, which shows the work beside them).  Prints the median wall
# time and CPU time (user + system) of each, the peak resident size, the
# ratio new / old of the wall times, and the load before and after.
#
# Usage: [ROUNDS=N] bench/streamed_files_bench.sh OLD_RIVELO NEW_RIVELO [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
old_bin=$(realpath "$1")
new_bin=$(realpath "$2")
rounds=${ROUNDS:-5}
work=${3:-build/streamed_files_bench_data}
tool=$(pwd)/build/tools/rivelo-tool
scripts/install-deps eatmydata time >/dev/null
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ ! -f "$work/mixed.upd" ] || [ ! -f "$work/many.upd" ]; then
  rm -rf "$work/mixed" "$work/many"
  python3 - "$work" <<'PY'
import os, random, sys
w, r = sys.argv[1], random.Random(200)
blob = bytearray()
for name in sorted(os.listdir('/usr/bin')):
    path = os.path.join('/usr/bin', name)
    if os.path.isfile(path) and not os.path.islink(path):
        blob += open(path, 'rb').read()
    if len(blob) > 60_000_000:
        break
for tree in ('mixed/old', 'mixed/new', 'many/old', 'many/new'):
    os.makedirs(os.path.join(w, tree))
words = [str(r.randrange(10**6)).encode() for _ in range(2000)]
for i in range(200):
    size = max(500, min(int(r.lognormvariate(11.5, 1.2)), 3_000_000))
    if i % 3 == 0:
        at = r.randrange(len(blob) - size)
        data = blob[at:at + size]
    elif i % 3 == 1:
        data = b' '.join(r.choice(words) for _ in range(size // 6))[:size]
    else:
        data = r.randbytes(size)
    open(os.path.join(w, 'mixed/new', f'm{i:03d}.bin'), 'wb').write(data)
for i in range(2000):
    folder = f'd{i // 100:02d}'
    for tree in ('many/old', 'many/new'):
        os.makedirs(os.path.join(w, tree, folder), exist_ok=True)
    at = r.randrange(len(blob) - 12000)
    open(os.path.join(w, 'many/new', folder, f'f{i:04d}.bin'), 'wb').write(blob[at:at + 12000])
PY
  "$tool" make "$work/mixed/old" "$work/mixed/new" "$work/mixed.upd" --no-check >/dev/null
  "$tool" make "$work/many/old" "$work/many/new" "$work/many.upd" --no-check >/dev/null
fi

# run_once WRAPPER BIN NAME: "wall-s cpu-s kib" of one run on a fresh copy of the old tree.
run_once() {
  rm -rf "$work/target"
  cp -r "$work/$3/old" "$work/target"
  sync
  $1 /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$2" "$work/$3.upd" "$work/target" >/dev/null 2>&1 || true
  ls "$work/target" | grep -q '\.err$' && { echo "run of $2 on $3 failed" >&2; exit 1; }
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %9s %9s %9s %9s %8s %9s %9s\n' "median (x$rounds)" "old s" "new s" "old CPU" "new CPU" "new/old" \
  "old KiB" "new KiB"
for name in mixed many; do
  for wrapper in "" eatmydata; do
    : >"$work/old.out"
    : >"$work/new.out"
    for _ in $(seq "$rounds"); do
      run_once "$wrapper" "$old_bin" "$name" >>"$work/old.out"
      run_once "$wrapper" "$new_bin" "$name" >>"$work/new.out"
    done
    ow=$(cut -d' ' -f1 <"$work/old.out" | median)
    nw=$(cut -d' ' -f1 <"$work/new.out" | median)
    oc=$(cut -d' ' -f2 <"$work/old.out" | median)
    nc=$(cut -d' ' -f2 <"$work/new.out" | median)
    or=$(cut -d' ' -f3 <"$work/old.out" | sort -n | tail -1)
    nr=$(cut -d' ' -f3 <"$work/new.out" | sort -n | tail -1)
    awk -v c="$name ${wrapper:-fsync}" -v ow="$ow" -v nw="$nw" -v oc="$oc" -v nc="$nc" -v or="$or" -v nr="$nr" \
      'BEGIN { printf "%-16s %9.2f %9.2f %9.2f %9.2f %8.3f %9d %9d\n", c, ow, nw, oc, nc, nw / ow, or, nr }'
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$work/target"
