# Run by root, a target folder whose path another user can change is refused
# before anything in it is read or changed: here ~nobody/app, in a folder
# that nobody owns, so nobody could swap it for a link to another folder at
# any moment.  Status 2 with or without --exit-status, no log, no program
# started, the registry counter untouched; --allow-unsafe-path accepts it.
# The same refusal when nobody has already made the swap: root's run would
# otherwise have updated the folder the link leads to.
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root to give a folder to another user"
  exit 0
fi
make_program
series_update 1
update="$WORK/updates/patch001.upd"
mkdir -p "$WORK/home/nobody/app"
printf 'version 0\n' >"$WORK/home/nobody/app/version.txt"
chown nobody "$WORK/home/nobody"
target="$WORK/home/nobody/app"
snapshot() { (cd "$WORK/home" && find . -printf '%p %s %m %u\n' | sort && cat nobody/app/version.txt); }
before=$(snapshot)

refusal="Fehler
Target folder $target is refused: $WORK/home/nobody belongs to user nobody, who could swap $target for a link to another folder. Nothing was read or changed there; if every user named may be trusted with the folder, use --allow-unsafe-path to accept it."

run 2 "$RIVELO" "$update" "$target" "$WORK/program.sh"
expect_stderr <<<"$refusal"
run 2 "$RIVELO" --exit-status "$update" "$target" "$WORK/program.sh"
expect_stderr <<<"$refusal"
run 2 "$RIVELO" "$WORK/updates/patch???.upd" "$target" 'Software\Rivelo\Counter'
expect_stderr <<<"$refusal"
[ "$(snapshot)" = "$before" ] || fail "the target folder changed"
[ -z "$(counter)" ] || fail "the counter was written"
expect_not_started

# nobody has swapped the folder for a link to another one: refused as well,
# the other folder untouched.
mkdir -p "$WORK/victim"
printf 'version 0\n' >"$WORK/victim/version.txt"
mv "$target" "$WORK/home/nobody/app.real"
ln -s "$WORK/victim" "$target"
chown -h nobody "$target"
run 2 "$RIVELO" "$update" "$target"
grep -q "^Target folder $target is refused: " "$WORK/stderr" || fail "the swapped folder was not refused"
grep -q 'version 0' "$WORK/victim/version.txt" || fail "the folder the link leads to changed"
expect_no_file "$WORK/victim/patch001.log"
rm "$target"
mv "$WORK/home/nobody/app.real" "$target"

# Accepted on request: the update applies as it would anywhere.
run 0 "$RIVELO" --exit-status --allow-unsafe-path "$update" "$target" "$WORK/program.sh"
grep -q 'version 1' "$target/version.txt" || fail "not applied with --allow-unsafe-path"
expect_file "$target/patch001.log"
expect_started
