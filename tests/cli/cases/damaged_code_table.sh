# A payload with a damaged code table ends the program at once with status 1:
# one line naming the file, no log file, no program; the files before it stay
# applied.
product_at 0
series_update 1
series_update 2
python3 "$CLI_DIR/damage-code-table.py" "$WORK/updates/patch002.upd" "$WORK/updates/patch002.upd"
make_program
run 1 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter' "$WORK/program.sh"
expect_stderr <<EOF
The update file $WORK/updates/patch002.upd has a damaged code table; it was not applied.
EOF
[ "$(counter)" = 001 ] || fail "counter is '$(counter)'"
expect_file "$WORK/product/patch001.log"
expect_no_file "$WORK/product/patch002.log"
expect_no_file "$WORK/product/patch002.err"
expect_not_started
