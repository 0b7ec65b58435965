# The user hive is read at start-up in command-line mode too: a product path
# of another type than text ends the program with the registry's message
# before anything is applied.
product_at 0
series_update 1
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Marnesk QV]\r\n"ProgrammPfad"=dword:00000001\r\n' \
  >"$RIVELO_REGISTRY/HKEY_CURRENT_USER.reg"
run 0 "$RIVELO" "$WORK/updates/patch001.upd" "$WORK/product"
expect_stderr <<'TEXT'
Rivelo
Invalid data type for 'ProgrammPfad'
TEXT
grep -q "version 0" "$WORK/product/version.txt" || fail "the update was applied"
expect_no_file "$WORK/product/patch001.log"
