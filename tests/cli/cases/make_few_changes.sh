# A few flipped bytes in content that repeats further apart than an old block
# and has long zero runs give a small update file, and rivelo applies it.
python3 - "$WORK/few" <<'PY'
import os, random, sys
r = random.Random(20)
unit = bytearray()
while len(unit) < 2_200_000:
    unit += r.randbytes(r.randrange(1, 20000)) + bytes(r.randrange(1, 100000))
data = bytearray((unit * 2)[:4_000_000])
for side in ("old", "new"):
    os.makedirs(os.path.join(sys.argv[1], side))
open(os.path.join(sys.argv[1], "old", "big.bin"), "wb").write(data)
for _ in range(7):
    data[r.randrange(len(data))] ^= 0xFF
open(os.path.join(sys.argv[1], "new", "big.bin"), "wb").write(data)
PY
run 0 "$RIVELO_TOOL" make "$WORK/few/old" "$WORK/few/new" "$WORK/few.upd"
grep -q "checked: applied to a copy" "$WORK/stdout" || fail "no self-check"
size=$(stat -c %s "$WORK/few.upd")
[ "$size" -lt 8000 ] || fail "7 flipped bytes gave an update file of $size bytes"
cp -r "$WORK/few/old" "$WORK/few/target"
run 0 "$RIVELO" "$WORK/few.upd" "$WORK/few/target"
rm "$WORK/few/target/few.log"
diff -r "$WORK/few/target" "$WORK/few/new" >&2 || fail "the applied tree differs from the new tree (few changes)"
