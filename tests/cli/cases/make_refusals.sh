# What an update file cannot hold is refused with a clear message.
mkdir -p "$WORK/old" "$WORK/new/fresh-folder"
echo x >"$WORK/new/fresh-folder/file.txt"
run 1 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/x.upd"
grep -q "exists only in the new tree" "$WORK/stderr" || fail "no folder message"
rm -r "$WORK/new/fresh-folder"
run 1 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/x.upd" --old-label "$(printf 'L%.0s' $(seq 32))"
grep -q "at most 31 fit" "$WORK/stderr" || fail "no label message"
long=$(printf 'n%.0s' $(seq 253))
mkdir -p "$WORK/old/dir" "$WORK/new/dir"
touch "$WORK/new/dir/$long"
run 1 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/x.upd"
grep -q "longer than the 255 characters" "$WORK/stderr" || fail "no name message"
