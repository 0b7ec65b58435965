# Fewer than two arguments: no command-line run; the usage says how to run one.
run 2 "$RIVELO"
grep -q "UPDFILE TARGETDIR" "$WORK/stderr" || fail "no usage text"
run 2 "$RIVELO" "$WORK/some.upd"
