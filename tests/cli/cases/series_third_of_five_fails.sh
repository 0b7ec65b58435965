# The third of five files meets a file of another version: its .err log is
# written and shown, the counter names the second file, nothing more runs.
product_at 0
for n in 1 2 3 4 5; do series_update "$n"; done
# patch003 expects "version 2"; make the product differ after patch002.
printf 'version 2\n' >"$WORK/v-old/version.txt"
printf 'something else\n' >"$WORK/v-new/version.txt"
"$RIVELO_TOOL" make "$WORK/v-old" "$WORK/v-new" "$WORK/updates/patch003.upd" --old-label 2 --new-label 3 --no-check --force >/dev/null
printf 'version 1\n' >"$WORK/v-old/version.txt"
printf 'version 2b\n' >"$WORK/v-new/version.txt"
"$RIVELO_TOOL" make "$WORK/v-old" "$WORK/v-new" "$WORK/updates/patch002.upd" --old-label 1 --new-label 2 --no-check --force >/dev/null
make_program
run 0 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter' "$WORK/program.sh"
expect_stderr <<TEXT
Error in Update !
Skipping file: $WORK/product/version.txt
   File is not expected version "2"

TEXT
[ "$(counter)" = 002 ] || fail "counter is '$(counter)'"
expect_file "$WORK/product/patch003.err"
expect_no_file "$WORK/product/patch004.log"
expect_no_file "$WORK/product/patch004.err"
expect_not_started
