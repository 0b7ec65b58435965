# Counter 002 and no patch003.upd: nothing to do, said so; no program.
product_at 2
series_update 1
series_update 2
set_counter 002
make_program
run 0 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter' "$WORK/program.sh"
expect_stderr <<TEXT
Fehler
There is no newer .Upd-file than:
$WORK/updates/patch002.Upd
TEXT
expect_not_started

# With --exit-status, "up to date" has a status of its own.
run 5 "$RIVELO" --exit-status "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
grep -qx "$WORK/updates/patch002.Upd" "$WORK/stderr" || fail "the message does not end with the counter's file"
