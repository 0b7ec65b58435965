# Files 003, 004 and 006 with counter 002: 003 and 004 are applied and
# counted, then the missing 005 stops the series; no program.
product_at 2
for n in 3 4 6; do series_update "$n"; done
set_counter 002
make_program
run 0 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter' "$WORK/program.sh"
expect_stderr <<TEXT
Fehler
There is an missing file in the row of .Upd-files
The file:
patch005.upd
doesn't exists
TEXT
[ "$(counter)" = 004 ] || fail "counter is '$(counter)'"
expect_file "$WORK/product/patch004.log"
expect_not_started
