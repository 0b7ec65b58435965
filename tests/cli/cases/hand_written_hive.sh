# A counter set by hand in a section without the root is the same counter:
# the series goes on after it, and the hive is written back with the root.
product_at 1
series_update 1
series_update 2
printf 'Windows Registry Editor Version 5.00\r\n\r\n[Software\\Rivelo]\r\n"Counter"="001"\r\n' \
  >"$RIVELO_REGISTRY/HKEY_LOCAL_MACHINE.reg"
run 0 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
expect_stderr </dev/null
expect_no_file "$WORK/product/patch001.log"
expect_file "$WORK/product/patch002.log"
[ "$(counter)" = 002 ] || fail "counter is '$(counter)'"
grep -q '^\[HKEY_LOCAL_MACHINE\\Software\\Rivelo\]' "$RIVELO_REGISTRY/HKEY_LOCAL_MACHINE.reg" || fail "root not written"
