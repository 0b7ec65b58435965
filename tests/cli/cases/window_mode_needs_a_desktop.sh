# Window mode without a desktop session: one line that says so, status 2.
# A RIVELO_UI value that names no front end is refused the same way.
unset DISPLAY WAYLAND_DISPLAY
for ui in console ""; do
  RIVELO_UI=$ui run 2 "$RIVELO"
  [ "$(wc -l <"$WORK/stderr")" = 1 ] || fail "more than one line"
  grep -q "needs a desktop session" "$WORK/stderr" || fail "no reason given"
  RIVELO_UI=$ui run 2 "$RIVELO" "$WORK/some.upd"
done
RIVELO_UI=gtk run 2 "$RIVELO" "$WORK/some.upd" "$WORK"
grep -q "RIVELO_UI=gtk names no front end" "$WORK/stderr" || fail "bad RIVELO_UI not named"
