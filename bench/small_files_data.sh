# Sourced by the benches that apply many small rebuilds.
#
# make_small_files_data WORK TOOL: unless WORK/small.upd exists, writes
# WORK/small-old and WORK/small-new (20,000 files of 1-4 KiB in 200 folders;
# each new file has 8 bytes overwritten) and, with the rivelo-tool TOOL,
# WORK/small.upd (every file rebuilt by difference) and WORK/small-aon.upd
# (the same, all or nothing).
make_small_files_data() {
  local work=$1 tool=$2
  [ -f "$work/small.upd" ] && [ -f "$work/small-aon.upd" ] && return 0
  rm -rf "$work/small-old" "$work/small-new"
  python3 - "$work/small-old" "$work/small-new" <<'PY'
import os, random, sys
r = random.Random(20000)
for i in range(20000):
    rel = f"d{i // 100:03d}/f{i:05d}.txt"
    data = bytearray(r.randbytes(r.randrange(1024, 4096)))
    for root in sys.argv[1:]:
        os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
    open(os.path.join(sys.argv[1], rel), "wb").write(data)
    p = r.randrange(len(data)); data[p:p + 8] = r.randbytes(8)
    open(os.path.join(sys.argv[2], rel), "wb").write(data)
PY
  "$tool" make "$work/small-old" "$work/small-new" "$work/small.upd" --no-check >/dev/null
  "$tool" make "$work/small-old" "$work/small-new" "$work/small-aon.upd" --no-check --all-or-nothing >/dev/null
}
