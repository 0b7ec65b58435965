# info --json and verify --json of a small update file (docs\new.txt added,
# gone.txt deleted, readme.txt rebuilt) match their golden files byte for byte.
cp "$CLI_DIR/golden/small.upd" "$WORK/small.upd"
mkdir -p "$WORK/tgt/docs"
printf 'version 1\n' >"$WORK/tgt/readme.txt"
printf 'old notes\n' >"$WORK/tgt/docs/notes.txt"
printf 'obsolete\n' >"$WORK/tgt/gone.txt"
run 0 "$RIVELO_TOOL" info --json small.upd
diff -u "$CLI_DIR/golden/small.info.json" "$WORK/stdout" || fail "info --json differs"
run 0 "$RIVELO_TOOL" verify --json small.upd tgt
diff -u "$CLI_DIR/golden/small.verify.json" "$WORK/stdout" || fail "verify --json differs"

# A failure still gives one valid object, saying what went wrong.
python3 "$CLI_DIR/damage-code-table.py" small.upd damaged.upd
run 1 "$RIVELO_TOOL" info --json damaged.upd
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["entries"] is None and "code table" in d["error"], d' \
  "$WORK/stdout" || fail "no valid object for a damaged file"
