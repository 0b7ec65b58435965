# A program that exists but cannot be started is reported, not dropped.
product_at 0
series_update 1
printf 'not a program\n' >"$WORK/program.txt"
run 0 "$RIVELO" "$WORK/updates/patch001.upd" "$WORK/product" "$WORK/program.txt"
expect_stderr <<TEXT
Fehler
The EXE-file:
$WORK/program.txt
could not be started
TEXT
expect_file "$WORK/product/patch001.log"
