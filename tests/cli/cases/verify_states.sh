# verify changes nothing and says, entry by entry, what applying would do.
python3 "$CLI_DIR/make-trees.py" "$WORK/old" "$WORK/new" 5
run 0 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/v.upd" --no-check
cp -r "$WORK/old" "$WORK/ready"
run 0 "$RIVELO_TOOL" verify "$WORK/v.upd" "$WORK/ready"
grep -q "^ready: every entry would apply" "$WORK/stdout" || fail "ready folder not ready"
diff -r "$WORK/ready" "$WORK/old" >/dev/null || fail "verify changed the folder"

cp -r "$WORK/new" "$WORK/done"
# Already applied (3) is told apart from another version (1) by the status.
run 3 "$RIVELO_TOOL" verify "$WORK/v.upd" "$WORK/done"
grep -q "^already applied  big.bin" "$WORK/stdout" || fail "updated folder: $(cat "$WORK/stdout")"
grep -q "^would apply" "$WORK/stdout" && fail "an updated folder has nothing left to apply"
grep -q "^already applied: the folder is up to date" "$WORK/stdout" || fail "no up-to-date line"

# Partly applied (an update cut short): 4.
cp -r "$WORK/old" "$WORK/half"
cp "$WORK/new/big.bin" "$WORK/half/big.bin"
run 4 "$RIVELO_TOOL" verify "$WORK/v.upd" "$WORK/half"
grep -q "^partly applied" "$WORK/stdout" || fail "no partly-applied line"

cp -r "$WORK/old" "$WORK/changed"
echo tampered >>"$WORK/changed/grows.txt"
rm "$WORK/changed/sub/mid.bin"
run 1 "$RIVELO_TOOL" verify "$WORK/v.upd" "$WORK/changed"
grep -q "^other version    grows.txt" "$WORK/stdout" || fail "changed file not found"
grep -q "^missing          sub.mid.bin" "$WORK/stdout" || fail "missing file not found"
