# Every check runs and says what is wrong: a wrong extension and a missing
# target folder give two messages; nothing is applied and no program runs.
make_program
run 0 "$RIVELO" "$W\\patch.up" "$W\\missing" "$W\\tools\\program.exe"
expect_stderr <<TEXT
Fehler
The first parameter:
$W\\patch.up
is not an .Upd-file.
Fehler
TargetDir:
$W\\missing\\
does not exist.
TEXT
expect_not_started
run 4 "$RIVELO" --exit-status "$W\\PATCH.UPD" "$W" "$W\\no-program.exe"
expect_stderr <<TEXT
Fehler
The EXE-file:
$W\\no-program.exe
doesn't exist
TEXT
run 0 "$RIVELO" --version
grep -q '^rivelo [0-9]' "$WORK/stdout" || fail "no version: $(cat "$WORK/stdout")"
