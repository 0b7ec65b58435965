# make, then apply with rivelo: the copy of the old tree becomes the new tree
# byte for byte, with and without all-or-nothing.
python3 "$CLI_DIR/make-trees.py" "$WORK/old" "$WORK/new" 11
for flag in "" --all-or-nothing; do
  run 0 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/round.upd" --old-label v1 --new-label v2 --force $flag
  grep -q "checked: applied to a copy" "$WORK/stdout" || fail "no self-check"
  rm -rf "$WORK/target"
  cp -r "$WORK/old" "$WORK/target"
  run 0 "$RIVELO" "$WORK/round.upd" "$WORK/target"
  rm "$WORK/target/round.log"
  diff -r "$WORK/target" "$WORK/new" >&2 || fail "the applied tree differs from the new tree ($flag)"
done
