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
# Windows asked for where none can be shown: status 2 and a line that says
# so, never a crash, and nothing applied (no log in the folder either).
# (A display number no server has, whatever else runs on this machine.)
mkdir -p "$WORK/target"
RIVELO_UI=qt run 2 "$RIVELO" "$WORK/some.upd" "$WORK/target"
grep -q "cannot be shown\|cannot be started" "$WORK/stderr" || fail "no reason given for RIVELO_UI=qt without a display"
DISPLAY=:59999 RIVELO_UI=qt run 2 "$RIVELO" "$WORK/some.upd" "$WORK/target"
grep -q "cannot be shown\|cannot be started" "$WORK/stderr" || fail "no reason given for a display out of reach"
[ -z "$(ls "$WORK/target")" ] || fail "something was written into the target folder"
