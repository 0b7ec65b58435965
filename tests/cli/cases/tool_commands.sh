# rivelo-tool as a user tries it: fingerprints, info, unpack, usage.
printf '123456789' >"$WORK/nine"
run 1 "$RIVELO_TOOL" fingerprint "$WORK/nine" "$WORK/missing"
[ "$(cat "$WORK/stdout")" = "cbf43926 9 $WORK/nine" ] || fail "fingerprint line: $(cat "$WORK/stdout")"
grep -q "Datei $WORK/missing kann nicht ge" "$WORK/stderr" || fail "no open error"
product_at 0
series_update 1
run 0 "$RIVELO_TOOL" info "$WORK/updates/patch001.upd"
grep -q "update  version.txt" "$WORK/stdout" || fail "entry not listed"
run 0 "$RIVELO_TOOL" unpack "$WORK/updates/patch001.upd" "$WORK/payload"
[ "$(stat -c %s "$WORK/payload")" -gt 285 ] || fail "payload too short"
printf 'not an update file at all' >"$WORK/bad.upd"
run 1 "$RIVELO_TOOL" info "$WORK/bad.upd"
run 0 "$RIVELO_TOOL" --help
run 2 "$RIVELO_TOOL" frobnicate
