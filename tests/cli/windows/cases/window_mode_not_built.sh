# The desktop windows are not built for Windows: asked for, rivelo says that
# the program holding them cannot be started, and changes nothing.
product_at 0
series_update 1
RIVELO_UI=qt run 2 "$RIVELO" "$W\\updates\\patch001.upd" "$W\\product"
grep -q "rivelo-desktop.exe, which cannot be started" "$WORK/stderr" || fail "not reported: $(cat "$WORK/stderr")"
expect_no_file "$WORK/product/patch001.log"
[ "$(cat "$WORK/product/version.txt")" = "version 0" ] || fail "the product changed"
