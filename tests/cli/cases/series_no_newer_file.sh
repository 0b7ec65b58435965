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
$WORK/updates/patch002.upd
TEXT
expect_not_started

# The message names the file as it is found on disk.
mv "$WORK/updates/patch002.upd" "$WORK/updates/patch002.UPD"
run 5 "$RIVELO" --exit-status "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
grep -qx "$WORK/updates/patch002.UPD" "$WORK/stderr" || fail "the applied file is not named as on disk"
rm "$WORK/updates/patch002.UPD"
run 5 "$RIVELO" --exit-status "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
grep -qx "$WORK/updates/patch002.Upd" "$WORK/stderr" || fail "a file no longer there is named as the counter says"
