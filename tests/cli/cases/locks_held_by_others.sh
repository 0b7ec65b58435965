# Locks that others can take.  Any user who can read the target folder, a
# product file or the update file can hold a lock on it and so make root's
# update fail: at once, with a message that says why, the folder as it was
# (an all-or-nothing update is undone), but never for ever: once the lock is
# let go, the same run goes through.  A registry lock held by another process
# ends a series within its bound, with a message that says what to do.
[ "$(id -u)" = 0 ] || { echo "needs the superuser to act as another user"; exit 77; }
chmod 755 "$WORK"  # for nobody to reach the files below

holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true' EXIT
# hold AS MODE PATH: AS (nobody or root) holds a lock (-s or -x) on PATH until let_go.
hold() {
  if [ "$1" = nobody ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups flock -F "$2" "$3" sleep 60 &
  else
    flock -F "$2" "$3" sleep 60 &
  fi
  holder=$!
  for _ in $(seq 100); do
    flock -n -x "$3" true 2>/dev/null || return 0
    sleep 0.05
  done
  fail "$1 could not lock $3"
}
let_go() {
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
}

mkdir -p "$WORK/v1" "$WORK/v2"
printf 'one\n' >"$WORK/v1/a.txt"
printf 'keep\n' >"$WORK/v1/b.txt"
printf 'two\n' >"$WORK/v2/a.txt"
printf 'kept\n' >"$WORK/v2/b.txt"
"$RIVELO_TOOL" make "$WORK/v1" "$WORK/v2" "$WORK/u.upd" --all-or-nothing >/dev/null
cp -r "$WORK/v1" "$WORK/product"
# The folder apart from the run's log: names, modes, sizes and contents.
snapshot() {
  (cd "$WORK/product" && find . ! -name u.err -printf '%p %m %s\n' | sort && cat a.txt b.txt)
}
before=$(snapshot)

for held in "$WORK/product/b.txt:File may be in use by another process" \
  "$WORK/product:Another update is running in this folder" \
  "$WORK/u.upd:$WORK/u.upd"; do
  path=${held%%:*}
  rm -f "$WORK/product/u.err"
  hold nobody -s "$path"
  run 3 timeout 60 "$RIVELO" --exit-status "$WORK/u.upd" "$WORK/product"
  # A run that never had the folder writes nothing there, its log neither.
  [ "$path" != "$WORK/product" ] || [ ! -e "$WORK/product/u.err" ] || fail "held $path: a log was written"
  grep -q "${held#*:}" "$WORK/stderr" || fail "held $path: $(cat "$WORK/stderr")"
  grep -q '^Updates not applied\.' "$WORK/stderr" || fail "held $path: $(cat "$WORK/stderr")"
  [ "$(snapshot)" = "$before" ] || fail "held $path: the folder changed"
  let_go
done
run 0 timeout 60 "$RIVELO" --exit-status "$WORK/u.upd" "$WORK/product"
diff -r -x u.log -x u.err "$WORK/v2" "$WORK/product" || fail "the update did not give v2"

# The series' counter: a lock held by another of root's processes ends the
# series after its first file, within the wait's bound; the counter still
# names the file before.  With the lock let go (and the counter set to the
# file applied, as an administrator would), the series goes on.
product_at 0
series_update 1
series_update 2
set_counter ""
lock="$RIVELO_REGISTRY/HKEY_LOCAL_MACHINE.reg.lock"
(umask 077 && : >"$lock")
hold root -x "$lock"
started=$(date +%s)
run 3 timeout 60 "$RIVELO" --exit-status "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
waited=$(($(date +%s) - started))
grep -q "is locked by another process (waited 5 seconds); the value was not written" "$WORK/stderr" ||
  fail "$(cat "$WORK/stderr")"
[ "$waited" -lt 30 ] || fail "the series waited $waited seconds"
[ "$(counter)" = "" ] || fail "counter is '$(counter)'"
[ "$(cat "$WORK/product/version.txt")" = "version 1" ] || fail "the first file was not applied"
let_go
set_counter 001
run 0 timeout 60 "$RIVELO" --exit-status "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
[ "$(counter)" = 002 ] || fail "counter is '$(counter)'"
