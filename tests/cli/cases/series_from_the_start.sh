# No counter yet: the series begins with 001; after the only two files the
# counter holds 002 and the program is started in its own folder.
product_at 0
series_update 1
series_update 2
make_program
run 0 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter' "$WORK/program.sh"
expect_stderr </dev/null
[ "$(counter)" = 002 ] || fail "counter is '$(counter)'"
[ "$(cat "$WORK/product/version.txt")" = "version 2" ] || fail "not updated"
expect_file "$WORK/product/patch001.log"
expect_file "$WORK/product/patch002.log"
expect_started
[ "$(cat "$WORK/started")" = "$WORK" ] || fail "program started in $(cat "$WORK/started")"
