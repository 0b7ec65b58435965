#!/usr/bin/env bash
# Applying whole-tree updates of real version pairs of published packages
# (the pairs of bench/make_pairs.sh, fetched with `npm pack` into the same
# kind of cache folder): `rivelo` applying the update file that `rivelo-tool
# make` wrote, beside xdelta3 applying one delta per changed file (`xdelta3
# -e -9`, made beforehand; added files whole, deleted ones removed) and
# beside `tar xzf` of the whole new package, each followed by `sync` (rivelo
# flushes as it goes).  Every program starts from a fresh copy of the old
# tree (tar: an empty folder) with its inputs in the page cache; each round
# runs every program once, in turn.  Printed per pair: medians of the wall
# time, the ratios, rivelo's peak resident size, the load of the machine.
#
# Usage: [ROUNDS=N] bench/apply_pairs.sh [BUILD_DIR] [CACHE_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cache=${2:-$build/make_pairs_cache}

scripts/install-deps xdelta3 time >/dev/null
ninja -C "$build" rivelo rivelo-tool >/dev/null
rivelo=$(pwd)/$build/app/rivelo
tool=$(pwd)/$build/tools/rivelo-tool
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pairs=(
  "typescript 5.3.3 5.4.5"
  "@esbuild/linux-x64 0.20.0 0.20.2"
  "prettier 3.1.1 3.2.5"
)

fetch() {  # package version -> path of the tarball
  local name=${1//@/}
  name=${name//\//-}
  local file="$cache/$name-$2.tgz"
  if [ ! -s "$file" ]; then
    (cd "$cache" && npm pack --silent "$1@$2" >/dev/null)
  fi
  echo "$file"
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

printf '| pair | files changed | rivelo (ms) | xdelta3 + sync (ms) | tar xzf + sync (ms) | rivelo/xdelta3 | rivelo/tar | rivelo peak (MiB) | load |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|---|\n'
for pair in "${pairs[@]}"; do
  read -r pkg v1 v2 <<<"$pair"
  d="$work/pair"
  rm -rf "$d"
  mkdir -p "$d/a" "$d/b" "$d/xd"
  new_tgz=$(fetch "$pkg" "$v2")
  tar -xzf "$(fetch "$pkg" "$v1")" -C "$d/a"
  tar -xzf "$new_tgz" -C "$d/b"
  # An update file never creates folders: the old tree has every folder of
  # the new one (so do the peers' targets).
  (cd "$d/b" && find . -type d) | (cd "$d/a" && xargs mkdir -p)
  "$tool" make --no-check "$d/a" "$d/b" "$d/u.upd" >/dev/null

  # xdelta3's deltas and the list of what each file needs.
  : >"$d/plan"
  while read -r rel; do
    if [ -f "$d/a/$rel" ]; then
      cmp -s "$d/a/$rel" "$d/b/$rel" && continue
      xdelta3 -e -9 -f -s "$d/a/$rel" "$d/b/$rel" "$d/xd/$(echo "$rel" | md5sum | cut -c1-16)"
      echo "rebuild $rel" >>"$d/plan"
    else
      xdelta3 -e -9 -f "$d/b/$rel" "$d/xd/$(echo "$rel" | md5sum | cut -c1-16)"
      echo "add $rel" >>"$d/plan"
    fi
  done < <(cd "$d/b" && find . -type f | sed 's|^\./||' | sort)
  while read -r rel; do
    [ -f "$d/b/$rel" ] || echo "delete $rel" >>"$d/plan"
  done < <(cd "$d/a" && find . -type f | sed 's|^\./||' | sort)
  changed=$(wc -l <"$d/plan")

  xdelta_apply() {
    local t=$1 op rel delta
    while read -r op rel; do
      delta="$d/xd/$(echo "$rel" | md5sum | cut -c1-16)"
      case $op in
        rebuild) xdelta3 -d -f -s "$t/$rel" "$delta" "$t/$rel.new" && mv "$t/$rel.new" "$t/$rel" ;;
        add) xdelta3 -d -f "$delta" "$t/$rel" ;;
        delete) rm -f "$t/$rel" ;;
      esac
    done <"$d/plan"
    sync
  }
  fresh() {  # empty|old
    rm -rf "$d/t"
    if [ "$1" = old ]; then cp -r "$d/a" "$d/t"; else mkdir "$d/t"; fi
    find "$d/u.upd" "$d/xd" "$new_tgz" -type f -exec cat {} + >/dev/null
    sync
  }
  ours=() xds=() tars=() peak=0
  load_start=$(cut -d' ' -f1 /proc/loadavg)
  for ((round = 1; round <= ${ROUNDS:-5}; round++)); do
    fresh old
    t0=$(now_ms)
    /usr/bin/time -f %M -o "$d/time" "$rivelo" "$d/u.upd" "$d/t" >/dev/null 2>&1 || true
    ours+=($(($(now_ms) - t0)))
    peak=$(tail -n 1 "$d/time")
    rm -f "$d/t/u.log" "$d/t/u.err"
    diff -r "$d/t" "$d/b" >/dev/null || { echo "MISMATCH: rivelo on $pkg $v1 -> $v2" >&2; exit 1; }

    fresh old
    t0=$(now_ms)
    xdelta_apply "$d/t"
    xds+=($(($(now_ms) - t0)))
    diff -r "$d/t" "$d/b" >/dev/null || { echo "MISMATCH: xdelta3 on $pkg $v1 -> $v2" >&2; exit 1; }

    fresh empty
    t0=$(now_ms)
    tar -xzf "$new_tgz" -C "$d/t" && sync
    tars+=($(($(now_ms) - t0)))
  done
  load_end=$(cut -d' ' -f1 /proc/loadavg)
  o=$(echo "${ours[*]}" | median) x=$(echo "${xds[*]}" | median) t=$(echo "${tars[*]}" | median)
  awk -v p="$pkg $v1 -> $v2" -v c="$changed" -v o="$o" -v x="$x" -v t="$t" -v m="$peak" -v l="$load_start..$load_end" \
    'BEGIN { printf "| %s | %d | %d | %d | %d | %.2f | %.2f | %.1f | %s |\n", p, c, o, x, t, o / x, o / t, m / 1024, l }'
done
