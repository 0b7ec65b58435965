# In a series with --trusted-key, a file whose signature is refused stops the
# series like a failed file: the files before it stay applied and counted.
product_at 0
for n in 1 2 3; do series_update "$n"; done
"$RIVELO_TOOL" keygen trusted.pub trusted.key --no-password >/dev/null
"$RIVELO_TOOL" keygen stranger.pub stranger.key --no-password >/dev/null
"$RIVELO_TOOL" sign updates/patch001.upd updates/patch003.upd --key trusted.key >/dev/null
"$RIVELO_TOOL" sign updates/patch002.upd --key stranger.key >/dev/null
make_program
run 3 "$RIVELO" --exit-status --trusted-key trusted.pub "$WORK/updates/patch???.upd" "$WORK/product" \
  'Software\Rivelo\Counter' "$WORK/program.sh"
[ "$(counter)" = 001 ] || fail "counter is '$(counter)'"
[ "$(cat product/version.txt)" = "version 1" ] || fail "the product is at $(cat product/version.txt)"
expect_file product/patch001.log
grep -qF "which is not a trusted key" product/patch002.err || fail "patch002.err does not say why"
expect_no_file product/patch003.log
expect_not_started
