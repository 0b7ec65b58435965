# rivelo-tool as a user tries it: fingerprints, info, unpack, usage, and the
# shape of every failure: "rivelo-tool: ", the file, the system's reason.
printf '123456789' >"$WORK/nine"
run 1 "$RIVELO_TOOL" fingerprint "$WORK/nine" "$WORK/missing"
[ "$(cat "$WORK/stdout")" = "cbf43926 9 $WORK/nine" ] || fail "fingerprint line: $(cat "$WORK/stdout")"
expect_stderr <<<"rivelo-tool: cannot open $WORK/missing: No such file or directory"
product_at 0
series_update 1
upd="$WORK/updates/patch001.upd"
run 0 "$RIVELO_TOOL" info "$upd"
grep -q "update  version.txt" "$WORK/stdout" || fail "entry not listed"

# unpack writes wherever a shell redirection could: a file, a device, "-".
run 0 "$RIVELO_TOOL" unpack "$upd" "$WORK/payload"
[ "$(stat -c %s "$WORK/payload")" -gt 285 ] || fail "payload too short"
run 0 "$RIVELO_TOOL" unpack "$upd" /dev/null
run 0 "$RIVELO_TOOL" unpack "$upd" -
cmp -s "$WORK/stdout" "$WORK/payload" || fail "unpack to standard output differs"
run 1 "$RIVELO_TOOL" unpack "$upd" "$WORK/no-folder/payload"
expect_stderr <<<"rivelo-tool: cannot create $WORK/no-folder/payload: No such file or directory"

# A damaged code table: the header is still shown, then what is wrong.
python3 "$CLI_DIR/damage-code-table.py" "$upd" "$WORK/damaged.upd"
run 1 "$RIVELO_TOOL" info "$WORK/damaged.upd"
grep -q "^Old version:     0$" "$WORK/stdout" || fail "header not shown: $(cat "$WORK/stdout")"
expect_stderr <<<"rivelo-tool: $WORK/damaged.upd: damaged code table: the payload cannot be decoded"
run 1 "$RIVELO_TOOL" unpack "$WORK/damaged.upd" -
grep -q "^rivelo-tool: .*damaged code table" "$WORK/stderr" || fail "unpack: $(cat "$WORK/stderr")"

run 1 "$RIVELO_TOOL" info "$WORK/missing.upd"
expect_stderr <<<"rivelo-tool: cannot open $WORK/missing.upd: No such file or directory"
printf 'not an update file at all' >"$WORK/bad.upd"
run 1 "$RIVELO_TOOL" info "$WORK/bad.upd"
grep -q "^rivelo-tool: The file$" "$WORK/stderr" || fail "bad file: $(cat "$WORK/stderr")"

# Usage: help and version on standard output with status 0, wrong calls 2.
while read -r want args; do
  # shellcheck disable=SC2086
  run "$want" "$RIVELO_TOOL" $args
done <<'CASES'
0 --help
0 info --help
0 --version
2 frobnicate
2
2 info
2 info a b
2 info --bogus x.upd
2 make --bogus
2 make a b
2 make a b c --old-label
CASES
grep -q '^rivelo-tool: make: --old-label needs a value$' "$WORK/stderr" || fail "usage error: $(cat "$WORK/stderr")"
run 0 "$RIVELO_TOOL" --version
grep -q '^rivelo-tool [0-9]' "$WORK/stdout" || fail "no version: $(cat "$WORK/stdout")"
run 0 "$RIVELO_TOOL" verify --help
grep -q "verify \[--json\] UPDFILE TARGETDIR" "$WORK/stdout" || fail "no verify usage"
grep -q "  info" "$WORK/stdout" && fail "verify --help shows other commands"
true
