# With the windows chosen, rivelo hands the run to rivelo-desktop beside it,
# which applies it with its own windows (offscreen here) and writes the same
# log.  Without rivelo-desktop beside it, rivelo says so and changes nothing.
product_at 0
series_update 1
mkdir -p "$WORK/home"
HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/home QT_QPA_PLATFORM=offscreen RIVELO_UI=qt \
  run 0 "$RIVELO" "$WORK/updates/patch001.upd" "$WORK/product"
printf 'Updated file to version "1":\r\n   %s\r\n\r\n' "$WORK/product/version.txt" >"$WORK/want"
cmp "$WORK/want" "$WORK/product/patch001.log" || fail "log file differs"

product_at 0
cp "$RIVELO" "$WORK/lone-rivelo"
RIVELO_UI=qt run 2 "$WORK/lone-rivelo" "$WORK/updates/patch001.upd" "$WORK/product"
grep -q "rivelo-desktop, which cannot be started" "$WORK/stderr" || fail "the missing desktop program is not named"
expect_no_file "$WORK/product/patch001.log"
grep -q "version 0" "$WORK/product/version.txt" || fail "the product changed"
