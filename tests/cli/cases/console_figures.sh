# The console's progress line on a terminal, for a payload too large to be
# decoded into memory (streamed): the entry count is shown all the same, and
# the figures are the bytes written to the folder.  A streamed payload's line
# shows once its coding is checked, which the first batch of files placed
# (16 MB of them, aa-first.bin) waits for: the large file after it is seen.
export RIVELO_UI=console
mkdir -p "$WORK/old" "$WORK/new" "$WORK/product"
printf 'old text\n' >"$WORK/old/a.txt"
printf 'new text\n' >"$WORK/new/a.txt"
cp "$WORK/old/a.txt" "$WORK/product/a.txt"
printf 'small\n' >"$WORK/new/b.txt"
python3 - "$WORK/new" <<'PY'
import random, sys
r = random.Random(5)
words = [bytes(r.choice(b"abcdefghij") for _ in range(r.randint(2, 9))) for _ in range(4000)]
text = b" ".join(r.choice(words) for _ in range(12_000_000))
open(sys.argv[1] + "/aa-first.bin", "wb").write(text[: 17 << 20])
open(sys.argv[1] + "/zz-big.bin", "wb").write(text[: 64 << 20])
PY
"$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/big.upd" --fast --no-check >/dev/null 2>&1 || fail "make failed"

"$CLI_DIR/on-terminal.py" "$RIVELO" --exit-status "$WORK/big.upd" "$WORK/product" \
  >"$WORK/stdout" 2>"$WORK/stderr" && got=0 || got=$?
[ "$got" = 0 ] || fail "exit status $got: $(cat "$WORK/stderr")"
cmp -s "$WORK/new/zz-big.bin" "$WORK/product/zz-big.bin" || fail "the large file was not added"
shown=$(tr '\r' '\n' <"$WORK/stderr")
# The large file comes last: the count is known by the time it starts.
grep -q '^.\[K\[4/4\] .* MB written.*zz-big\.bin$' <<<"$shown" || fail "no [4/4] line with the bytes written: $shown"
grep -q '^\[0' <<<"$shown" && fail "an entry counted from 0: $shown"
grep -q '1 updated, 3 added' <<<"$shown" || fail "no summary: $shown"
