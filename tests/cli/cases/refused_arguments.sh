# Every check runs and says what is wrong: a wrong extension and a missing
# target folder give two messages; nothing is applied and no program runs.
make_program
run 0 "$RIVELO" "$WORK/patch.up" "$WORK/missing" "$WORK/program.sh"
expect_stderr <<TEXT
Fehler
The first parameter:
$WORK/patch.up
is not an .Upd-file.
Fehler
TargetDir:
$WORK/missing/
does not exist.
TEXT
expect_not_started
run 0 "$RIVELO" "$WORK/PATCH.UPD" "$WORK" "$WORK/no-program"
expect_stderr <<TEXT
Fehler
The EXE-file:
$WORK/no-program
doesn't exist
TEXT
