# RIVELO_UI=qt asks for the windows, which rivelo.exe shows itself: a
# command-line run with them applies and logs as the console run does, and
# ends by itself after a success (no window waits for anyone).
product_at 0
series_update 1
RIVELO_UI=qt run 0 "$RIVELO" "$W\\updates\\patch001.upd" "$W\\product"
expect_stderr </dev/null
expect_file "$WORK/product/patch001.log"
[ "$(cat "$WORK/product/version.txt")" = "version 1" ] || fail "not updated"
