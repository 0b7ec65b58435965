# A counter must be exactly three characters: "5" and "0005" are refused.
product_at 0
series_update 1
for value in 5 0005; do
  set_counter "$value"
  run 0 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
  expect_stderr <<TEXT
Fehler
RegKeyValue:
$value
does not contain a three-digit number
TEXT
done
[ "$(cat "$WORK/product/version.txt")" = "version 0" ] || fail "applied although refused"
