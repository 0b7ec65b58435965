# A single update file whose update fails: its .err log is written, the log
# is shown, and the program still starts.
product_at 5
series_update 1
make_program
run 0 "$RIVELO" "$WORK/updates/patch001.upd" "$WORK/product" "$WORK/program.sh"
expect_stderr <<TEXT
Error in Update !
Skipping file: $WORK/product/version.txt
   File is not expected version "0"

TEXT
expect_file "$WORK/product/patch001.err"
printf 'Skipping file: %s\r\n   File is not expected version "0"\r\n\r\n' "$WORK/product/version.txt" >"$WORK/want"
cmp "$WORK/want" "$WORK/product/patch001.err" || fail "log file differs"
expect_started
