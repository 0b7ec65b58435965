# --accept-applied: a file an administrator brought to its new version by hand
# is a harmless skip in every run of the process, not a failure.  Without the
# option the same folder fails, so the option (and only it) makes the
# difference.
mkdir -p "$WORK/v1" "$WORK/v2"
for f in a b c; do
  head -c 20000 /dev/urandom >"$WORK/v1/$f.bin"
  { head -c 10000 "$WORK/v1/$f.bin"; echo "new $f"; tail -c 9000 "$WORK/v1/$f.bin"; } >"$WORK/v2/$f.bin"
done
"$RIVELO_TOOL" make "$WORK/v1" "$WORK/v2" "$WORK/up.upd" --old-label 1 --new-label 2 --no-check >/dev/null

# A folder at version 1 whose b.bin someone already replaced by version 2.
half_done() {
  rm -rf "$WORK/product"
  cp -r "$WORK/v1" "$WORK/product"
  cp "$WORK/v2/b.bin" "$WORK/product/b.bin"
}
all_new() {
  for f in a b c; do cmp -s "$WORK/v2/$f.bin" "$WORK/product/$f.bin" || fail "$f.bin is not new"; done
}

half_done
run 3 "$RIVELO" --exit-status "$WORK/up.upd" "$WORK/product"
expect_file "$WORK/product/up.err"
grep -q 'File already updated to version "2"' "$WORK/product/up.err" || fail "the .err does not name the file"

half_done
run 0 "$RIVELO" --exit-status --accept-applied "$WORK/up.upd" "$WORK/product"
expect_stderr </dev/null
all_new
expect_no_file "$WORK/product/up.err"
expect_file "$WORK/product/up.log"
grep -q "^Skipping file: $WORK/product/b.bin" "$WORK/product/up.log" || fail "no skip line for b.bin"
grep -q 'File already updated to version "2"' "$WORK/product/up.log" || fail "no 'File already updated' line"

# A series whose first file was applied by hand: with the option the series
# passes it, writes the counter and applies the rest; without, it stops there.
product_at 1
for n in 1 2 3; do series_update "$n"; done
run 3 "$RIVELO" --exit-status "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
[ "$(counter)" = "" ] || fail "counter is '$(counter)' after the refused first file"
expect_file "$WORK/product/patch001.err"
rm "$WORK/product/patch001.err"
run 0 "$RIVELO" --exit-status --accept-applied "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
expect_stderr </dev/null
[ "$(counter)" = 003 ] || fail "counter is '$(counter)'"
[ "$(cat "$WORK/product/version.txt")" = "version 3" ] || fail "not updated to version 3"
grep -q 'File already updated to version "1"' "$WORK/product/patch001.log" || fail "patch001.log lacks the skip"
expect_file "$WORK/product/patch003.log"
for n in 1 2 3; do expect_no_file "$WORK/product/patch00$n.err"; done
