# A numbered series keeps its counter in the registry below
# HKEY_LOCAL_MACHINE: with none yet it begins with 001; after the only two
# files the counter holds 002 and the program is started.  The mask's case
# does not matter, as names on Windows do not.
product_at 0
series_update 1
series_update 2
make_program
run 0 "$RIVELO" "$W\\updates\\PATCH???.UPD" "$W\\product" "$COUNTER_KEY\\Counter" "$W\\tools\\program.exe"
expect_stderr </dev/null
[ "$(counter)" = 002 ] || fail "counter is '$(counter)'"
[ "$(cat "$WORK/product/version.txt")" = "version 2" ] || fail "not updated"
expect_file "$WORK/product/PATCH001.log"
expect_file "$WORK/product/PATCH002.log"
expect_started_in "$W\\tools"

# Nothing newer than the counter names: up to date (5), and nothing is started.
rm "$WORK/tools/started.txt"
run 5 "$RIVELO" --exit-status "$W\\updates\\patch???.upd" "$W\\product" "$COUNTER_KEY\\Counter" \
  "$W\\tools\\program.exe"
grep -q "There is no newer .Upd-file than:" "$WORK/stderr" || fail "no message: $(cat "$WORK/stderr")"
expect_not_started

# A counter that is not text is the registry's error, and nothing is applied.
product_at 1
set_counter 1 REG_DWORD
run 0 "$RIVELO" "$W\\updates\\patch???.upd" "$W\\product" "$COUNTER_KEY\\Counter"
grep -q "Invalid data type for 'Counter'" "$WORK/stderr" || fail "no registry error: $(cat "$WORK/stderr")"
[ "$(cat "$WORK/product/version.txt")" = "version 1" ] || fail "the product changed"
clear_counter
