# SIGINT, SIGTERM and SIGHUP sent to a running update: the run stops at its
# next safe point, removes what it began (an all-or-nothing run is undone),
# writes NAME.err saying what stopped it, and ends with 128 + the signal,
# with or without --exit-status.  Every file is then at its old or its new
# version, nothing of the run is left, and running it again finishes it.
# A signal that comes after the run's last safe point lets it end normally;
# each case is tried until one is stopped inside the run.

# Two kinds of update: a few large rebuilds, and many small files (whose new
# versions wait in batches).
python3 - "$WORK" <<'PY'
import os, random, sys
work = sys.argv[1]
r = random.Random(7)
for kind in ("large", "many"):
    for side in ("old", "new"):
        os.makedirs(f"{work}/{kind}-{side}", exist_ok=True)
for i in range(3):
    data = bytearray(r.randbytes(10 << 20))
    open(f"{work}/large-old/f{i}.bin", "wb").write(data)
    for at in range(5000, len(data), 1 << 20):
        data[at:at + 200] = r.randbytes(200)
    open(f"{work}/large-new/f{i}.bin", "wb").write(data)
for i in range(200):
    old = r.randbytes(r.randrange(1000, 60000))
    open(f"{work}/many-old/s{i:03}.dat", "wb").write(old)
    open(f"{work}/many-new/s{i:03}.dat", "wb").write(old[:500] + r.randbytes(300) + old[800:])
    open(f"{work}/many-new/n{i:03}.dat", "wb").write(r.randbytes(r.randrange(1000, 60000)))
PY
for kind in large many; do
  "$RIVELO_TOOL" make "$WORK/$kind-old" "$WORK/$kind-new" "$WORK/$kind.upd" --fast --no-check >/dev/null
  "$RIVELO_TOOL" make "$WORK/$kind-old" "$WORK/$kind-new" "$WORK/$kind-aon.upd" --fast --no-check --all-or-nothing \
    >/dev/null
done

# Every file of $1 is as in $2 (old) or as in $3 (new), and nothing else is
# there but the run's log files.
each_old_or_new() {
  local product=$1 old=$2 new=$3 f name
  for f in "$product"/*; do
    name=$(basename "$f")
    case "$name" in *.log | *.err) continue ;; esac
    if [ -f "$old/$name" ] && cmp -s "$f" "$old/$name"; then continue; fi
    if [ -f "$new/$name" ] && cmp -s "$f" "$new/$name"; then continue; fi
    fail "$name is neither old nor new (left by the run?)"
  done
  for f in "$old"/*; do
    name=$(basename "$f")
    [ -e "$product/$name" ] || [ -e "$new/$name" ] || fail "$name is gone"
  done
}

# stop_case SIGNAL KIND UPD [OPTIONS...]: runs UPD on a fresh copy of
# KIND-old, sends SIGNAL once the run has begun changing the folder, and
# checks the outcome; then runs it again and checks that it finishes.
stop_case() {
  local signal=$1 kind=$2 upd=$3 number status attempt
  shift 3
  number=$(kill -l "$signal")
  for attempt in 1 2 3 4 5; do
    rm -rf "$WORK/product"
    cp -r "$WORK/$kind-old" "$WORK/product"
    "$RIVELO" "$@" "$WORK/$upd.upd" "$WORK/product" >"$WORK/stdout" 2>"$WORK/stderr" &
    local pid=$!
    # The journal is there from before the first change to the end.
    for _ in $(seq 2000); do
      [ -e "$WORK/product/Rivelo.journal" ] && break
      sleep 0.002
    done
    kill -s "$signal" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] && continue  # the signal came after the last safe point
    [ "$status" = $((128 + number)) ] || { cat "$WORK/stderr" >&2; fail "$signal: exit status $status"; }
    expect_file "$WORK/product/$upd.err"
    expect_no_file "$WORK/product/$upd.log"
    grep -q "^The update was stopped by SIG$signal" "$WORK/product/$upd.err" || fail "$signal: the log does not say it"
    grep -q "^The update was stopped by SIG$signal" "$WORK/stderr" || fail "$signal: standard error does not say it"
    expect_no_file "$WORK/product/Rivelo.journal"
    if compgen -G "$WORK/product/*.TMP" >/dev/null || compgen -G "$WORK/product/*.tmp" >/dev/null; then
      fail "$signal: working files left: $(ls "$WORK/product")"
    fi
    case "$upd" in
      *-aon)
        diff -r -x '*.err' "$WORK/$kind-old" "$WORK/product" >/dev/null || fail "$signal: $upd not undone"
        grep -q "^Every change was undone" "$WORK/product/$upd.err" || fail "$signal: no word of the undo"
        ;;
      *) each_old_or_new "$WORK/product" "$WORK/$kind-old" "$WORK/$kind-new" ;;
    esac
    # Run again, it finishes the update: as it is for an undone one, with
    # --accept-applied (as the log says) for one whose files updated before
    # the stop kept their new version.
    local again=()
    case "$upd" in *-aon) ;; *) again=(--accept-applied) ;; esac
    run 0 "$RIVELO" --exit-status "${again[@]}" "$WORK/$upd.upd" "$WORK/product"
    diff -r -x '*.err' -x '*.log' "$WORK/$kind-new" "$WORK/product" >/dev/null || fail "$signal: $upd not finished"
    return 0
  done
  fail "$signal on $upd: no attempt was stopped inside the run"
}

stop_case INT large large
stop_case TERM large large-aon --exit-status
stop_case HUP large large
stop_case TERM many many
stop_case INT many many-aon

# A series stopped in its second file: the counter names the first, the
# second's .err says why, the third is not begun and the program is not
# started.
make_program
rm -rf "$WORK/series" "$WORK/product"
mkdir -p "$WORK/series"
cp "$WORK/large.upd" "$WORK/series/pack001.upd"
cp -r "$WORK/large-old" "$WORK/product"
# The second file brings the new large files back to the old ones, the
# third is never reached.
"$RIVELO_TOOL" make "$WORK/large-new" "$WORK/large-old" "$WORK/series/pack002.upd" --fast --no-check >/dev/null
cp "$WORK/series/pack001.upd" "$WORK/series/pack003.upd"
"$RIVELO" "$WORK/series/pack???.upd" "$WORK/product" 'Software\Rivelo\Counter' "$WORK/program.sh" \
  >"$WORK/stdout" 2>"$WORK/stderr" &
pid=$!
for _ in $(seq 5000); do
  [ -e "$WORK/product/pack001.log" ] && [ -e "$WORK/product/Rivelo.journal" ] && break
  sleep 0.002
done
kill -s TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 143 ] || { cat "$WORK/stderr" >&2; fail "series: exit status $status"; }
[ "$(counter)" = 001 ] || fail "series: counter is '$(counter)'"
expect_file "$WORK/product/pack002.err"
grep -q "^The update was stopped by SIGTERM" "$WORK/product/pack002.err" || fail "series: pack002.err does not say it"
expect_no_file "$WORK/product/pack003.log"
expect_no_file "$WORK/product/pack003.err"
expect_no_file "$WORK/product/Rivelo.journal"
expect_not_started
# Run again, the series goes on from the second file to its end.
run 0 "$RIVELO" --exit-status --accept-applied "$WORK/series/pack???.upd" "$WORK/product" 'Software\Rivelo\Counter' "$WORK/program.sh"
[ "$(counter)" = 003 ] || fail "series: counter after the rerun is '$(counter)'"
expect_started
