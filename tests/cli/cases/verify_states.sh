# verify changes nothing and says, entry by entry, what applying would do.
python3 "$CLI_DIR/make-trees.py" "$WORK/old" "$WORK/new" 5
run 0 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/v.upd" --no-check
cp -r "$WORK/old" "$WORK/ready"
run 0 "$RIVELO_TOOL" verify "$WORK/v.upd" "$WORK/ready"
grep -q "^ready: every entry would apply" "$WORK/stdout" || fail "ready folder not ready"
diff -r "$WORK/ready" "$WORK/old" >/dev/null || fail "verify changed the folder"

cp -r "$WORK/new" "$WORK/done"
run 1 "$RIVELO_TOOL" verify "$WORK/v.upd" "$WORK/done"
grep -q "^already applied  big.bin" "$WORK/stdout" || fail "updated folder: $(cat "$WORK/stdout")"
grep -q "^would apply" "$WORK/stdout" && fail "an updated folder has nothing left to apply"

cp -r "$WORK/old" "$WORK/changed"
echo tampered >>"$WORK/changed/grows.txt"
rm "$WORK/changed/sub/mid.bin"
run 1 "$RIVELO_TOOL" verify "$WORK/v.upd" "$WORK/changed"
grep -q "^other version    grows.txt" "$WORK/stdout" || fail "changed file not found"
grep -q "^missing          sub.mid.bin" "$WORK/stdout" || fail "missing file not found"
