# What an update file cannot hold is refused with a clear message.
mkdir -p "$WORK/old" "$WORK/new/fresh-folder"
echo x >"$WORK/new/fresh-folder/file.txt"
run 1 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/x.upd"
grep -q "exists only in the new tree; the update file format has no way to create a folder" "$WORK/stderr" ||
  fail "no folder message"
run 2 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/x.upd" --fast --best
grep -q "cannot be used together" "$WORK/stderr" || fail "--fast with --best not refused"
# make's own usage, not the general one.
run 0 "$RIVELO_TOOL" make --help
head -n 1 "$WORK/stdout" | grep -q "^Usage: rivelo-tool make OLD_DIR" || fail "make --help: $(head -n 1 "$WORK/stdout")"
grep -q "Commands:\|  verify" "$WORK/stdout" && fail "make --help lists the other commands"
rm -r "$WORK/new/fresh-folder"
run 1 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/x.upd" --old-label "$(printf 'L%.0s' $(seq 32))"
grep -q "at most 31 fit" "$WORK/stderr" || fail "no label message"
long=$(printf 'n%.0s' $(seq 253))
mkdir -p "$WORK/old/dir" "$WORK/new/dir"
touch "$WORK/new/dir/$long"
run 1 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/x.upd"
grep -q "longer than the 255 characters" "$WORK/stderr" || fail "no name message"

# An existing output is replaced only with --force, and only by a result that
# passed its check: a failed check leaves it as it was, with nothing beside it.
rm -r "$WORK/old/dir" "$WORK/new/dir"
echo keep >"$WORK/out.upd"
run 1 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/out.upd"
expect_stderr <<<"rivelo-tool: $WORK/out.upd already exists; give --force to replace it"
echo data >"$WORK/elsewhere"
ln -s "$WORK/elsewhere" "$WORK/new/link"  # skipped by make, so the check sees a difference
run 1 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/out.upd" --force
grep -q "check failed, the file is not written" "$WORK/stderr" || fail "no check failure: $(cat "$WORK/stderr")"
[ "$(cat "$WORK/out.upd")" = keep ] || fail "the output was replaced after a failed check"
[ "$(ls "$WORK" | grep -c '^out\.upd')" = 1 ] || fail "a temporary file was left: $(ls "$WORK")"
rm "$WORK/new/link"
run 0 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/out.upd" --force
run 0 "$RIVELO_TOOL" info "$WORK/out.upd"
