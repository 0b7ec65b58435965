# The front end follows where the person is.  A command typed in a desktop
# terminal (DISPLAY set, a terminal on standard input or standard error) gets
# the console and never waits on a window; started without a terminal, the
# same command gets the windows (here: the hand-over to rivelo-desktop, which
# this lone copy lacks); RIVELO_UI decides when set.
unset RIVELO_UI
export DISPLAY=:no-such-display
cp "$RIVELO" "$WORK/lone-rivelo"
product_at 0

"$CLI_DIR/on-terminal.py" "$WORK/lone-rivelo" --exit-status "$WORK/a.upd" "$WORK/product" "$WORK/missing-prog" \
  >"$WORK/stdout" 2>"$WORK/stderr" && got=0 || got=$?
[ "$got" = 4 ] || fail "on a terminal: exit status $got, expected 4: $(cat "$WORK/stderr")"
grep -q '^The EXE-file:' "$WORK/stderr" || fail "on a terminal the refusal was not written: $(cat "$WORK/stderr")"

# No terminal at all: the windows.
run 2 "$WORK/lone-rivelo" --exit-status "$WORK/a.upd" "$WORK/product" </dev/null
grep -q "rivelo-desktop, which cannot be started" "$WORK/stderr" || fail "without a terminal the windows were not chosen"

# RIVELO_UI decides, terminal or not.
RIVELO_UI=qt "$CLI_DIR/on-terminal.py" "$WORK/lone-rivelo" "$WORK/a.upd" "$WORK/product" \
  >"$WORK/stdout" 2>"$WORK/stderr" && got=0 || got=$?
[ "$got" = 2 ] || fail "RIVELO_UI=qt on a terminal: exit status $got, expected 2"
grep -q "rivelo-desktop, which cannot be started" "$WORK/stderr" || fail "RIVELO_UI=qt did not choose the windows"
RIVELO_UI=console run 3 "$WORK/lone-rivelo" --exit-status "$WORK/a.upd" "$WORK/product" </dev/null
grep -q "^Can't find file containing changes" "$WORK/stderr" || fail "RIVELO_UI=console did not choose the console"

# Window mode (fewer than two arguments) is never taken by a terminal.
"$CLI_DIR/on-terminal.py" "$WORK/lone-rivelo" --choose "$WORK/a.upd" >"$WORK/stdout" 2>"$WORK/stderr" && got=0 || got=$?
[ "$got" = 2 ] || fail "window mode on a terminal: exit status $got, expected 2"
grep -q "rivelo-desktop, which cannot be started" "$WORK/stderr" || fail "window mode did not ask for the windows"
