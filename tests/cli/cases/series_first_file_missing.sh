# Counter 000: the number is 1, and a missing first file names it.
product_at 0
series_update 2
set_counter 000
run 0 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
expect_stderr <<TEXT
Fehler
The file:
$WORK/updates/patch001.upd
doesn't exist (anymore)
TEXT
