#!/usr/bin/env bash
# Peak memory and time of whole updates, our build against an older build of
# rivelo and against xdelta3 and zstd --patch-from applying the same changes
# file by file, all in one run on the same file system:
#   add      an update that adds one 1.5 GB file (binaries and random bytes)
#   mixed    1 GB written by 500 files: 250 rebuilds of 2 MB files with about
#            20 edits each, 200 adds of 2.5 MB, 50 deletes
#   small    100,000 adds of small text files (200..1800 bytes)
#   rebuild  20,000 rebuilds of small text files (the per-entry cost)
# The goal for rivelo is a peak resident size of at most 64 MiB in each.
# Peak sizes come from /usr/bin/time (maximum resident set size).  The peers
# get one `sync` at the end, since they do not flush per file; `small` and
# `rebuild` also run under eatmydata (no fsync), which shows the work beside
# the flushes.
#
# At the end a table sums up time and peak for each program, with the ratio
# of this build's time to the older build's (goal: at most 1.05) and to each
# peer's (goal: below 1).
#
# Needs about 8 GB of free disk in WORK_DIR at full size; the data stays there
# for reruns (delete WORK_DIR afterwards).  The programs measured are copied
# into WORK_DIR first, so rebuilding during a long run changes nothing.
#
# Usage: [SCALE=PERCENT] [PEERS=0] bench/memory_bench.sh BUILD_DIR [BASE_BUILD_DIR|-] [WORK_DIR] [SCENARIO...]
#   BASE_BUILD_DIR: a build of the older code to compare with, e.g. made by
#     git archive <commit> | tar -x -C ../base && cmake -S ../base -B ../base/build ...
#   SCALE: sizes and counts in percent of the full scenarios (default 100),
#     for a quicker run; each scale keeps its own data.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}
base=${2:--}
work=${3:-$build/memory_bench_data}
shift $(( $# < 3 ? $# : 3 ))
scenarios=${*:-add mixed small rebuild}

scripts/install-deps xdelta3 zstd eatmydata time
ninja -C "$build" rivelo make_big_update >/dev/null
scale=${SCALE:-100}
mkdir -p "$work/bin"
work=$(cd "$work" && pwd)
cp "$build/app/rivelo" "$work/bin/rivelo"
cp "$build/bench/make_big_update" "$work/bin/make_big_update"
rivelo=$work/bin/rivelo
maker=$work/bin/make_big_update
old_rivelo=
if [ "$base" != - ]; then
  cp "$base/app/rivelo" "$work/bin/rivelo-old"
  old_rivelo=$work/bin/rivelo-old
fi
data=$work/scale$scale
mkdir -p "$data"
summary=$work/summary.txt
: >"$summary"
df -h "$work" | tail -1

make_data() {  # scenario
  local s=$1 dir=$data/$1
  [ -f "$dir/update.upd" ] && return
  rm -rf "$dir" && mkdir -p "$dir/old" "$dir/new"
  if [ "$s" = add ] || [ "$s" = mixed ]; then
    [ -f "$data/source.bin" ] || {
      { find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 2 -type f -size +100k 2>/dev/null | sort |
          xargs cat 2>/dev/null || true; } | head -c $((10000000 * scale)) >"$data/bin.part"
      head -c $((5000000 * scale)) /dev/urandom >"$data/rnd.part"
      python3 - "$data" <<'PY'
import sys
w = sys.argv[1]
b, r, o = open(w + '/bin.part', 'rb'), open(w + '/rnd.part', 'rb'), open(w + '/source.bin', 'wb')
while True:
    x, y = b.read(100_000_000), r.read(50_000_000)
    if not x and not y: break
    o.write(x); o.write(y)
PY
      rm "$data/bin.part" "$data/rnd.part"
    }
  fi
  python3 - "$s" "$dir" "$data/source.bin" "$scale" >"$dir/manifest" <<'PY'
import os, random, sys
s, d, source = sys.argv[1], sys.argv[2], sys.argv[3]
scale = int(sys.argv[4])
def count(n): return max(1, n * scale // 100)
r = random.Random(2026)
words = [bytes(r.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(r.randrange(2, 9))) for _ in range(2000)]
def text(n):
    out = bytearray()
    while len(out) < n: out += r.choice(words) + b' '
    return bytes(out[:n])
def put(path, data): open(os.path.join(d, path), 'wb').write(data)
def edit(b, edits):
    b = bytearray(b)
    for _ in range(edits):
        p = r.randrange(len(b)); n = r.randrange(1, 64); k = r.randrange(3)
        if k == 0: b[p:p] = r.randbytes(n)
        elif k == 1: del b[p:p + n]
        else: b[p:p + n] = r.randbytes(n)
    return bytes(b)
if s == 'add':
    os.link(source, os.path.join(d, 'new', 'big.bin'))
    print('add big.bin', os.path.join(d, 'new', 'big.bin'))
elif s == 'mixed':
    src = open(source, 'rb')
    for i in range(count(250)):
        old = src.read(2_000_000)
        put(f'old/r{i:03d}.bin', old); put(f'new/r{i:03d}.bin', edit(old, 20))
        print(f'rebuild r{i:03d}.bin {d}/old/r{i:03d}.bin {d}/new/r{i:03d}.bin')
    for i in range(count(200)):
        put(f'new/a{i:03d}.bin', src.read(2_500_000)); print(f'add a{i:03d}.bin {d}/new/a{i:03d}.bin')
    for i in range(count(50)):
        put(f'old/d{i:03d}.bin', src.read(1_000_000)); print(f'delete d{i:03d}.bin')
elif s == 'small':
    for i in range(count(100_000)):
        put(f'new/f{i:06d}.txt', text(r.randrange(200, 1800))); print(f'add f{i:06d}.txt {d}/new/f{i:06d}.txt')
elif s == 'rebuild':
    for i in range(count(20_000)):
        old = text(r.randrange(200, 1800))
        put(f'old/g{i:05d}.txt', old); put(f'new/g{i:05d}.txt', edit(old, 1))
        print(f'rebuild g{i:05d}.txt {d}/old/g{i:05d}.txt {d}/new/g{i:05d}.txt')
PY
  BIG_UPDATE_MATCHES=1 "$maker" "$dir/update.upd" <"$dir/manifest"
}

# The peers' deltas, file by file: xdelta3 and zstd --patch-from, an add as a
# delta from an empty file, a delete as rm.
make_peer_deltas() {  # scenario
  local dir=$data/$1
  [ -f "$dir/peer.done" ] && return
  rm -rf "$dir/xd" "$dir/zs" && mkdir -p "$dir/xd" "$dir/zs"
  : >"$dir/empty"
  while read -r op name a b; do
    case $op in
      add) xdelta3 -e -f -s "$dir/empty" "$a" "$dir/xd/$name"
           zstd -q -f --long=31 --patch-from="$dir/empty" "$a" -o "$dir/zs/$name" 2>/dev/null ;;
      rebuild) xdelta3 -e -f -s "$a" "$b" "$dir/xd/$name"; zstd -q -f --long=31 --patch-from="$a" "$b" -o "$dir/zs/$name" 2>/dev/null ;;
    esac
  done <"$dir/manifest"
  touch "$dir/peer.done"
}

# Each program starts with its inputs in the page cache, whichever runs
# first: a cold update file would otherwise be charged to the first one.
fresh_target() {  # scenario [input...]
  local s=$1; shift
  rm -rf "$work/target" && mkdir -p "$work/target"
  cp -r "$data/$s/old/." "$work/target/" 2>/dev/null || true
  [ $# -gt 0 ] && find "$@" -type f -exec cat {} + >/dev/null
  sync
}

measure() {  # scenario key label command...
  local s=$1 key=$2 label=$3; shift 3
  local out; out=$(mktemp)
  local t0 t1; t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$out" "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  local seconds kib; seconds=$(echo "($t1 - $t0) / 1000000000" | bc -l); kib=$(tail -n 1 "$out")
  printf '  %-34s %9.2f s   peak %8.1f MiB\n' "$label" "$seconds" "$(echo "$kib / 1024" | bc -l)"
  echo "$s $key $seconds $kib" >>"$summary"
  rm -f "$out"
}

check_target() {  # scenario key: a wrong result is marked in the table, the run goes on
  # One process for all files: 100,000 of them must not take longer to
  # check than to update.
  python3 - "$data/$1/new" "$work/target" <<'PY' || echo "$1 $2-wrong 0 0" >>"$summary"
import os, sys
new, target = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(new)):
    with open(os.path.join(new, name), 'rb') as a:
        try:
            with open(os.path.join(target, name), 'rb') as b:
                same = a.read() == b.read()
        except OSError:
            same = False
    if not same:
        print('  target differs: ' + os.path.join(new, name), file=sys.stderr)
        sys.exit(1)
PY
}

apply_peer() {  # scenario tool
  local dir=$data/$1 tool=$2
  while read -r op name a b; do
    case $op in
      add) [ "$tool" = xdelta3 ] && xdelta3 -d -f -s "$dir/empty" "$dir/xd/$name" "$work/target/$name" ||
             { [ "$tool" = zstd ] && zstd -q -d -f --long=31 --patch-from="$dir/empty" "$dir/zs/$name" \
                 -o "$work/target/$name"; } ;;
      rebuild) [ "$tool" = xdelta3 ] && { xdelta3 -d -f -s "$work/target/$name" "$dir/xd/$name" "$work/target/$name.new" &&
                 mv "$work/target/$name.new" "$work/target/$name"; } ||
               { [ "$tool" = zstd ] && zstd -q -d -f --long=31 --patch-from="$work/target/$name" "$dir/zs/$name" \
                   -o "$work/target/$name.new" && mv "$work/target/$name.new" "$work/target/$name"; } ;;
      delete) rm -f "$work/target/$name" ;;
    esac
  done <"$dir/manifest"
  sync
}
export -f apply_peer
export work data

for s in $scenarios; do
  make_data "$s"
  upd=$data/$s/update.upd
  echo "== $s: update file $(stat -c %s "$upd") bytes"
  fresh_target "$s" "$upd"; measure "$s" new "rivelo (this build)" "$rivelo" "$upd" "$work/target"; check_target "$s" new
  if [ -n "$old_rivelo" ]; then
    fresh_target "$s" "$upd"; measure "$s" old "rivelo (older build)" "$old_rivelo" "$upd" "$work/target"; check_target "$s" old
  fi
  if [ "$s" = small ] || [ "$s" = rebuild ]; then
    fresh_target "$s" "$upd"; measure "$s" new-nosync "rivelo (this build, eatmydata)" eatmydata "$rivelo" "$upd" "$work/target"
    if [ -n "$old_rivelo" ]; then
      fresh_target "$s" "$upd"; measure "$s" old-nosync "rivelo (older build, eatmydata)" eatmydata "$old_rivelo" "$upd" "$work/target"
    fi
  fi
  if [ "${PEERS:-1}" = 1 ]; then
    make_peer_deltas "$s"
    for tool in xdelta3 zstd; do
      fresh_target "$s" "$data/$s/$([ "$tool" = xdelta3 ] && echo xd || echo zs)"; measure "$s" "$tool" "$tool, file by file, + sync" bash -c "apply_peer $s $tool"; check_target "$s" "$tool"
    done
  fi
  if [ "$s" = add ]; then
    fresh_target "$s" "$data/add/new/big.bin"
    measure "$s" cp "cp + sync (the least an add costs)" bash -c "cp '$data/add/new/big.bin' '$work/target/' && sync '$work/target/big.bin'"
  fi
done
rm -rf "$work/target"

# One line per scenario: seconds and peak MiB of each program, and the
# ratios of this build's time to the others'.
echo
awk '
  { t[$1, $2] = $3; m[$1, $2] = $4 / 1024; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  function cell(s, k) {
    if ((s, k "-wrong") in t) return sprintf("%19s", "WRONG RESULT")
    return ((s, k) in t) ? sprintf("%8.2f s %6.1f MiB", t[s, k], m[s, k]) : sprintf("%19s", "-")
  }
  function ratio(s, k) { return ((s, k) in t && t[s, k] > 0) ? sprintf("%6.2f", t[s, "new"] / t[s, k]) : sprintf("%6s", "-") }
  END {
    printf "%-8s %19s %19s %19s %19s  %6s %6s %6s  %s\n", "", "this build", "older build", "xdelta3", "zstd",
           "/older", "/xd3", "/zstd", "peak <= 64 MiB"
    for (i = 1; i <= n; i++) {
      s = order[i]
      printf "%-8s %s %s %s %s  %s %s %s  %s\n", s, cell(s, "new"), cell(s, "old"), cell(s, "xdelta3"), cell(s, "zstd"),
             ratio(s, "old"), ratio(s, "xdelta3"), ratio(s, "zstd"), (m[s, "new"] <= 64 ? "yes" : "NO")
    }
  }' "$summary"
