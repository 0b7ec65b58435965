# Sourced by the benches that apply the 64 MB rebuild.
#
# make_rebuild_data WORK TOOL: unless WORK/update.upd exists, writes
# WORK/old/big.bin (64 MB of the machine's own libraries and programs),
# WORK/new/big.bin (the same with about 300 small insertions, deletions and
# overwrites, always the same ones) and WORK/update.upd from them with the
# rivelo-tool TOOL.
make_rebuild_data() {
  local work=$1 tool=$2
  [ -f "$work/update.upd" ] && return 0
  rm -rf "$work/old" "$work/new"
  mkdir -p "$work/old" "$work/new"
  { find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 1 -type f 2>/dev/null | sort | xargs cat 2>/dev/null || true; } |
    head -c $((64 * 1000 * 1000)) >"$work/old/big.bin"
  python3 - "$work/old/big.bin" "$work/new/big.bin" <<'PY'
import random, sys
r = random.Random(2026)
d = bytearray(open(sys.argv[1], "rb").read())
for _ in range(300):
    p = r.randrange(len(d)); n = r.randrange(1, 65); k = r.randrange(3)
    if k == 0: d[p:p] = r.randbytes(n)
    elif k == 1: del d[p:p + n]
    else: d[p:p + n] = r.randbytes(n)
open(sys.argv[2], "wb").write(d)
PY
  "$tool" make "$work/old" "$work/new" "$work/update.upd" --no-check >/dev/null
}
