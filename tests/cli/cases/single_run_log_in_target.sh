# A target folder given without its final separator gets one; the log lands
# inside it, named after the update file.
product_at 0
series_update 1
run 0 "$RIVELO" "$WORK/updates/patch001.upd" "$WORK/product"
expect_stderr </dev/null
printf 'Updated file to version "1":\r\n   %s\r\n\r\n' "$WORK/product/version.txt" >"$WORK/want"
cmp "$WORK/want" "$WORK/product/patch001.log" || fail "log file differs"

# A program given by a relative path is started in its own folder all the same.
mkdir -p "$WORK/tools"
printf '#!/bin/sh\npwd > "%s/started"\n' "$WORK" >"$WORK/tools/prog.sh"
chmod +x "$WORK/tools/prog.sh"
series_update 1
product_at 0
(cd "$WORK" && run 0 "$RIVELO" updates/patch001.upd product tools/prog.sh)
expect_started
[ "$(cat "$WORK/started")" = "$WORK/tools" ] || fail "started in $(cat "$WORK/started")"
