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
# Needs about 8 GB of free disk in WORK_DIR; the data stays there for reruns
# (delete WORK_DIR afterwards).
#
# Usage: bench/memory_bench.sh BUILD_DIR [BASE_BUILD_DIR|-] [WORK_DIR] [SCENARIO...]
#   BASE_BUILD_DIR: a build of the older code to compare with, e.g. made by
#     git worktree add ../base <commit> && cmake -S ../base -B ../base/build ...
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}
base=${2:--}
work=${3:-$build/memory_bench_data}
shift $(( $# < 3 ? $# : 3 ))
scenarios=${*:-add mixed small rebuild}

scripts/install-deps xdelta3 zstd eatmydata time
ninja -C "$build" rivelo make_big_update >/dev/null
rivelo=$(pwd)/$build/app/rivelo
maker=$(pwd)/$build/bench/make_big_update
old_rivelo=
[ "$base" != - ] && old_rivelo=$(cd "$base" && pwd)/app/rivelo
mkdir -p "$work"
work=$(cd "$work" && pwd)
df -h "$work" | tail -1

make_data() {  # scenario
  local s=$1 dir=$work/$1
  [ -f "$dir/update.upd" ] && return
  rm -rf "$dir" && mkdir -p "$dir/old" "$dir/new"
  if [ "$s" = add ] || [ "$s" = mixed ]; then
    [ -f "$work/source.bin" ] || {
      { find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 2 -type f -size +100k 2>/dev/null | sort |
          xargs cat 2>/dev/null || true; } | head -c 1000000000 >"$work/bin.part"
      head -c 500000000 /dev/urandom >"$work/rnd.part"
      python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
b, r, o = open(w + '/bin.part', 'rb'), open(w + '/rnd.part', 'rb'), open(w + '/source.bin', 'wb')
while True:
    x, y = b.read(100_000_000), r.read(50_000_000)
    if not x and not y: break
    o.write(x); o.write(y)
PY
      rm "$work/bin.part" "$work/rnd.part"
    }
  fi
  python3 - "$s" "$dir" "$work/source.bin" >"$dir/manifest" <<'PY'
import os, random, sys
s, d, source = sys.argv[1], sys.argv[2], sys.argv[3]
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
    for i in range(250):
        old = src.read(2_000_000)
        put(f'old/r{i:03d}.bin', old); put(f'new/r{i:03d}.bin', edit(old, 20))
        print(f'rebuild r{i:03d}.bin {d}/old/r{i:03d}.bin {d}/new/r{i:03d}.bin')
    for i in range(200):
        put(f'new/a{i:03d}.bin', src.read(2_500_000)); print(f'add a{i:03d}.bin {d}/new/a{i:03d}.bin')
    for i in range(50):
        put(f'old/d{i:03d}.bin', src.read(1_000_000)); print(f'delete d{i:03d}.bin')
elif s == 'small':
    for i in range(100_000):
        put(f'new/f{i:06d}.txt', text(r.randrange(200, 1800))); print(f'add f{i:06d}.txt {d}/new/f{i:06d}.txt')
elif s == 'rebuild':
    for i in range(20_000):
        old = text(r.randrange(200, 1800))
        put(f'old/g{i:05d}.txt', old); put(f'new/g{i:05d}.txt', edit(old, 1))
        print(f'rebuild g{i:05d}.txt {d}/old/g{i:05d}.txt {d}/new/g{i:05d}.txt')
PY
  BIG_UPDATE_MATCHES=1 "$maker" "$dir/update.upd" <"$dir/manifest"
}

# The peers' deltas, file by file: xdelta3 and zstd --patch-from, an add as a
# delta from an empty file, a delete as rm.
make_peer_deltas() {  # scenario
  local dir=$work/$1
  [ -f "$dir/peer.done" ] && return
  rm -rf "$dir/xd" "$dir/zs" && mkdir -p "$dir/xd" "$dir/zs"
  : >"$dir/empty"
  while read -r op name a b; do
    case $op in
      add) xdelta3 -e -f -s "$dir/empty" "$a" "$dir/xd/$name"; zstd -q -f --patch-from="$dir/empty" "$a" -o "$dir/zs/$name" ;;
      rebuild) xdelta3 -e -f -s "$a" "$b" "$dir/xd/$name"; zstd -q -f --long=31 --patch-from="$a" "$b" -o "$dir/zs/$name" ;;
    esac
  done <"$dir/manifest"
  touch "$dir/peer.done"
}

fresh_target() {  # scenario
  rm -rf "$work/target" && mkdir -p "$work/target"
  cp -r "$work/$1/old/." "$work/target/" 2>/dev/null || true
  sync
}

measure() {  # label command...
  local label=$1; shift
  local out; out=$(mktemp)
  local t0 t1; t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$out" "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  printf '  %-34s %9.2f s   peak %8.1f MiB\n' "$label" "$(echo "($t1 - $t0) / 1000000000" | bc -l)" \
    "$(echo "$(cat "$out") / 1024" | bc -l)"
  rm -f "$out"
}

check_target() {  # scenario
  local dir=$work/$1
  for f in "$dir"/new/*; do cmp -s "$f" "$work/target/$(basename "$f")" || { echo "  target differs: $f" >&2; return 1; }; done
}

apply_peer() {  # scenario tool
  local dir=$work/$1 tool=$2
  while read -r op name a b; do
    case $op in
      add) [ "$tool" = xdelta3 ] && xdelta3 -d -f -s "$dir/empty" "$dir/xd/$name" "$work/target/$name" ||
             { [ "$tool" = zstd ] && zstd -q -d -f --patch-from="$dir/empty" "$dir/zs/$name" -o "$work/target/$name"; } ;;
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
export work

for s in $scenarios; do
  make_data "$s"
  echo "== $s: update file $(stat -c %s "$work/$s/update.upd") bytes"
  fresh_target "$s"; measure "rivelo (this build)" "$rivelo" "$work/$s/update.upd" "$work/target"; check_target "$s"
  if [ -n "$old_rivelo" ]; then
    fresh_target "$s"; measure "rivelo (older build)" "$old_rivelo" "$work/$s/update.upd" "$work/target"; check_target "$s"
  fi
  if [ "$s" = small ] || [ "$s" = rebuild ]; then
    fresh_target "$s"; measure "rivelo (this build, eatmydata)" eatmydata "$rivelo" "$work/$s/update.upd" "$work/target"
    if [ -n "$old_rivelo" ]; then
      fresh_target "$s"; measure "rivelo (older build, eatmydata)" eatmydata "$old_rivelo" "$work/$s/update.upd" "$work/target"
    fi
  fi
  if [ "${PEERS:-1}" = 1 ]; then
    make_peer_deltas "$s"
    for tool in xdelta3 zstd; do
      fresh_target "$s"; measure "$tool, file by file, + sync" bash -c "apply_peer $s $tool"; check_target "$s"
    done
  fi
  if [ "$s" = add ]; then
    fresh_target "$s"
    measure "cp + sync (the least an add costs)" bash -c "cp '$work/add/new/big.bin' '$work/target/' && sync '$work/target/big.bin'"
  fi
done
rm -rf "$work/target"
