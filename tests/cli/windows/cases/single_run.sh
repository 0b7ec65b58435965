# One update file: applied, its log saved in the target folder in CR LF lines
# with the system's paths, nothing on standard error; the program named third
# is started in its own folder.
product_at 0
series_update 1
make_program
run 0 "$RIVELO" "$W\\updates\\patch001.upd" "$W\\product" "$W\\tools\\program.exe"
expect_stderr </dev/null
printf 'Updated file to version "1":\r\n   %s\r\n\r\n' "$W\\product\\version.txt" >"$WORK/want"
cmp "$WORK/want" "$WORK/product/patch001.log" || fail "log file differs"
[ "$(cat "$WORK/product/version.txt")" = "version 1" ] || fail "not updated"
expect_started_in "$W\\tools"

# The same file again: already updated, reported in the .err file, and the
# program of a single run is started all the same.
rm "$WORK/tools/started.txt"
run 3 "$RIVELO" --exit-status "$W\\updates\\patch001.upd" "$W\\product" "$W\\tools\\program.exe"
expect_file "$WORK/product/patch001.err"
grep -q 'File already updated to version "1"' "$WORK/product/patch001.err" || fail "no reason in the .err file"
expect_started_in "$W\\tools"
