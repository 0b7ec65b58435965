#!/usr/bin/env bash
# Size and speed of `rivelo-tool make` on a realistic pair of folders: a tree
# of real binaries and text (v1) and an edited copy of it (v2: some files
# changed by small edits, some added, some removed).  Compares the update
# file's size with xdelta3 (-e -s OLD NEW per changed file, -e alone per added
# file, summed up), and times making and applying the update.
#
# Usage: bench/make_bench.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/make_bench_data}

scripts/install-deps xdelta3
ninja -C "$build" rivelo rivelo-tool >/dev/null
rivelo=$(pwd)/$build/app/rivelo
tool=$(pwd)/$build/tools/rivelo-tool
rm -rf "$work"
mkdir -p "$work/v1/bin" "$work/v1/doc"
work=$(cd "$work" && pwd)

# v1: about 40 MB of shared libraries and 10 MB of documentation.
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +20k | sort | head -n 120 |
  while read -r f; do cp "$f" "$work/v1/bin/"; done
find /usr/share/doc -type f \( -name '*.gz' -prune -o -print \) 2>/dev/null | sort | head -n 1500 |
  while read -r f; do n=$(echo "${f#/usr/share/doc/}" | tr '/' '_'); cp "$f" "$work/v1/doc/$n"; done
cp -r "$work/v1" "$work/v2"
python3 - "$work/v2" <<'PY'
import os, random, sys
r = random.Random(7)
root = sys.argv[1]
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs)
for path in r.sample(files, len(files) // 10):          # 10% changed by small edits
    d = bytearray(open(path, "rb").read())
    for _ in range(r.randrange(1, 20)):
        p = r.randrange(max(1, len(d))); n = r.randrange(1, 64)
        k = r.randrange(3)
        if k == 0: d[p:p] = r.randbytes(n)
        elif k == 1: del d[p:p + n]
        else: d[p:p + n] = r.randbytes(n)
    open(path, "wb").write(d)
for path in r.sample(files, 20):                        # 20 removed
    if os.path.exists(path): os.remove(path)
for i in range(20):                                     # 20 added
    src = r.choice(files)
    if os.path.exists(src):
        data = open(src, "rb").read()
        open(os.path.join(root, "doc", f"added_{i}.txt"), "wb").write(data[: len(data) // 2] + b"\nadded\n")
PY

total() { du -sb "$1" | cut -f1; }
echo "v1: $(find "$work/v1" -type f | wc -l) files, $(total "$work/v1") bytes"

t0=$(date +%s%N)
"$tool" make "$work/v1" "$work/v2" "$work/update.upd" --no-check >/dev/null
t1=$(date +%s%N)
cp -r "$work/v1" "$work/target"
sync
t2=$(date +%s%N)
"$rivelo" "$work/update.upd" "$work/target" 2>/dev/null
t3=$(date +%s%N)
rm -f "$work/target/update.log"
diff -r "$work/target" "$work/v2" >/dev/null || { echo "applying did not give v2" >&2; exit 1; }

# xdelta3, file by file.
xd=0
while read -r rel; do
  if [ -f "$work/v1/$rel" ]; then
    cmp -s "$work/v1/$rel" "$work/v2/$rel" && continue
    size=$(xdelta3 -e -9 -s "$work/v1/$rel" "$work/v2/$rel" | wc -c)
  else
    size=$(xdelta3 -e -9 "$work/v2/$rel" | wc -c)
  fi
  xd=$((xd + size))
done < <(cd "$work/v2" && find . -type f | sed 's|^\./||')

printf 'update file (rivelo-tool make): %10d bytes\n' "$(stat -c %s "$work/update.upd")"
printf 'xdelta3 -e -9 -s, per file:     %10d bytes\n' "$xd"
printf 'time to make:  %6d ms\n' $(((t1 - t0) / 1000000))
printf 'time to apply: %6d ms (rivelo, with fsync)\n' $(((t3 - t2) / 1000000))
