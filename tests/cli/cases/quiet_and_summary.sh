# What a run writes on standard error, on a terminal and off one: --quiet
# leaves out the nothing-to-do notice, the progress line and the summaries
# but never a failure or a refusal; --no-progress drops the progress line;
# --summary writes the summaries off a terminal too.  The statuses stay.
product_at 0
series_update 1
good="$WORK/updates/patch001.upd"
summary_of() {  # the summary line of patchNNN.upd applied without a failure
  printf '^%s: 1 updated, 0 added, 0 deleted, 0 skipped in [0-9]+\\.[0-9] s; log: %s$' "$1" "$WORK/product/${1%.upd}.log"
}
on_terminal() {  # STATUS ARGS...: what a terminal shows goes to $WORK/stderr
  local want=$1 got=0
  shift
  "$CLI_DIR/on-terminal.py" "$RIVELO" "$@" >"$WORK/stdout" 2>"$WORK/stderr" || got=$?
  [ "$got" = "$want" ] || fail "on a terminal: exit status $got, expected $want: $* $(cat "$WORK/stderr")"
}
series_args=("$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter')

# Off a terminal.  Up to date: silent with --quiet, status 5 all the same.
set_counter 001
product_at 1
run 5 "$RIVELO" --exit-status --quiet "${series_args[@]}"
expect_stderr </dev/null
# Applied: silent as ever; --summary asks for the line, also with --quiet.
for quiet in "" --quiet; do
  product_at 0
  run 0 "$RIVELO" --exit-status $quiet "$good" "$WORK/product"
  expect_stderr </dev/null
  product_at 0
  run 0 "$RIVELO" --exit-status $quiet --summary "$good" "$WORK/product"
  [ "$(wc -l <"$WORK/stderr")" = 1 ] && grep -Eq "$(summary_of patch001.upd)" "$WORK/stderr" ||
    fail "--summary $quiet off a terminal: $(cat "$WORK/stderr")"
done
# Failures and refusals still speak with --quiet; the .err file is written.
product_at 5
run 3 "$RIVELO" --exit-status --quiet "$good" "$WORK/product"
grep -q "^Error in Update !" "$WORK/stderr" || fail "--quiet hid a failure: $(cat "$WORK/stderr")"
expect_file "$WORK/product/patch001.err"
run 4 "$RIVELO" --exit-status --quiet "$good" "$WORK/no-folder"
grep -q "^TargetDir:" "$WORK/stderr" || fail "--quiet hid a refusal: $(cat "$WORK/stderr")"
# A series gap is a refusal, not "nothing to do".
rm -f "$RIVELO_REGISTRY/HKEY_LOCAL_MACHINE.reg"
mv "$good" "$WORK/updates/patch000.upd"
run 4 "$RIVELO" --exit-status --quiet "${series_args[@]}"
grep -q "patch001.upd" "$WORK/stderr" || fail "--quiet hid a missing first file: $(cat "$WORK/stderr")"
mv "$WORK/updates/patch000.upd" "$good"

# On a terminal: the progress line and the summary, as ever.
product_at 0
on_terminal 0 "$good" "$WORK/product"
grep -q $'\033\\[K\\[1/1\\]' "$WORK/stderr" || fail "no progress line on a terminal: $(cat -v "$WORK/stderr")"
# The line is cleared ("\r\033[K") before anything else is written.
sed 's/\r\x1b\[K/\n/g' "$WORK/stderr" | grep -Eq "$(summary_of patch001.upd)" || fail "no summary on a terminal: $(cat -v "$WORK/stderr")"
# --no-progress: the summary alone.
product_at 0
on_terminal 0 --no-progress "$good" "$WORK/product"
[ "$(wc -l <"$WORK/stderr")" = 1 ] && grep -Eq "$(summary_of patch001.upd)" "$WORK/stderr" ||
  fail "--no-progress on a terminal: $(cat -v "$WORK/stderr")"
# --quiet: nothing at all, applied or up to date; a failure still speaks.
product_at 0
on_terminal 0 --quiet "$good" "$WORK/product"
expect_stderr </dev/null
grep -qx "version 1" "$WORK/product/version.txt" || fail "--quiet on a terminal: not applied"
set_counter 001
on_terminal 5 --quiet --exit-status "${series_args[@]}"
expect_stderr </dev/null
product_at 5
on_terminal 3 --quiet --exit-status "$good" "$WORK/product"
grep -q "^Error in Update !" "$WORK/stderr" || fail "--quiet hid a failure on a terminal: $(cat -v "$WORK/stderr")"
