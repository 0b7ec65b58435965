# verify changes nothing, says entry by entry what applying would do, and
# names one state of the folder, which says what the run then does.
python3 "$CLI_DIR/make-trees.py" "$WORK/old" "$WORK/new" 5
run 0 "$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/v.upd" --no-check

# state DIR STATUS KEY: verify's exit status, and the state --json names.
state() {
  run "$2" "$RIVELO_TOOL" verify --json "$WORK/v.upd" "$1"
  grep -q "^  \"state\": \"$3\",\$" "$WORK/stdout" || fail "$1: not $3: $(grep '"state"' "$WORK/stdout")"
  local ready=false
  [ "$3" = ready ] && ready=true
  grep -q "^  \"ready\": $ready,\$" "$WORK/stdout" || fail "$1: ready is not $ready in state $3"
  run "$2" "$RIVELO_TOOL" verify "$WORK/v.upd" "$1"
}
all_new() { diff -r -x '*.log' -x '*.err' "$1" "$WORK/new" >/dev/null || fail "$1 is not wholly new"; }

# Ready: the run applies every entry.
cp -r "$WORK/old" "$WORK/ready"
state "$WORK/ready" 0 ready
grep -q "^ready: every entry would apply" "$WORK/stdout" || fail "ready folder not ready"
diff -r "$WORK/ready" "$WORK/old" >/dev/null || fail "verify changed the folder"
run 0 "$RIVELO" --exit-status "$WORK/v.upd" "$WORK/ready"
all_new "$WORK/ready"

# Up to date (3, told apart from another version, 1): a file to rebuild
# found at its new version fails the run.
cp -r "$WORK/new" "$WORK/done"
state "$WORK/done" 3 up_to_date
grep -q "^already applied  big.bin" "$WORK/stdout" || fail "updated folder: $(cat "$WORK/stdout")"
grep -q "^would apply" "$WORK/stdout" && fail "an updated folder has nothing left to apply"
grep -q "^already applied: the folder is up to date" "$WORK/stdout" || fail "no up-to-date line"
grep -q "^running the update fails: 6 file(s) to rebuild already at the new version" "$WORK/stdout" ||
  fail "up to date: no word of the run failing: $(cat "$WORK/stdout")"
run 3 "$RIVELO" --exit-status "$WORK/v.upd" "$WORK/done"
grep -q "File already updated to version" "$WORK/done/v.err" || fail "the run failed for another reason"

# Partly applied (4), no run to finish: the file already new fails the run,
# the others are applied all the same.
cp -r "$WORK/old" "$WORK/half"
cp "$WORK/new/big.bin" "$WORK/half/big.bin"
state "$WORK/half" 4 partly_applied
grep -q "^partly applied: some entries are already applied, the others would apply" "$WORK/stdout" ||
  fail "no partly-applied line"
grep -q "^running the update fails: 1 file(s) to rebuild" "$WORK/stdout" || fail "partly: no word of the failure"
run 3 "$RIVELO" --exit-status "$WORK/v.upd" "$WORK/half"
all_new "$WORK/half"

# Not applicable (1): the entries that block are named; the run fails them.
cp -r "$WORK/old" "$WORK/changed"
echo tampered >>"$WORK/changed/grows.txt"
rm "$WORK/changed/sub/mid.bin"
state "$WORK/changed" 1 not_applicable
grep -q "^other version    grows.txt" "$WORK/stdout" || fail "changed file not found"
grep -q "^missing          sub.mid.bin" "$WORK/stdout" || fail "missing file not found"
grep -q "^not ready: see the entries above" "$WORK/stdout" || fail "no not-ready line"
run 3 "$RIVELO" --exit-status "$WORK/v.upd" "$WORK/changed"
grep -q "grows.txt" "$WORK/changed/v.err" || fail "the run did not fail the changed file"

# Interrupted (5): a run of this file killed at its fourth rename, once some
# files were placed.  The next run recovers and takes them as done.
command -v strace >/dev/null || { echo "strace is missing: no interrupted run"; exit 77; }
kill_at_rename() {
  rm -rf "$2"
  cp -r "$WORK/old" "$2"
  strace -f -qq -o /dev/null -e "inject=rename,renameat,renameat2,link,linkat:signal=KILL:when=$3" \
    "$RIVELO" "$1" "$2" >/dev/null 2>&1 || true
  expect_file "$2/Rivelo.journal"
}
kill_at_rename "$WORK/v.upd" "$WORK/cut" 4
cp "$WORK/cut/Rivelo.journal" "$WORK/journal.before"
state "$WORK/cut" 5 interrupted
grep -q "^already applied  big.bin" "$WORK/stdout" || fail "the kill placed no file to rebuild: $(cat "$WORK/stdout")"
grep -q "^would apply" "$WORK/stdout" || fail "the kill left nothing to do"
grep -q "^interrupted: a run of this update file was cut short here; running the update completes it" \
  "$WORK/stdout" || fail "no interrupted line"
cmp -s "$WORK/cut/Rivelo.journal" "$WORK/journal.before" || fail "verify changed the journal"
# The same folder without the journal is only partly applied, and that run fails.
cp -r "$WORK/cut" "$WORK/cut-no-journal"
rm "$WORK/cut-no-journal/Rivelo.journal"
state "$WORK/cut-no-journal" 4 partly_applied
run 0 "$RIVELO" --exit-status "$WORK/v.upd" "$WORK/cut"
all_new "$WORK/cut"
expect_no_file "$WORK/cut/Rivelo.journal"

# Another update file's journal: said, and recovered by the run first; the
# entries are judged as usual.
cp -r "$WORK/new" "$WORK/new2"
echo "another version" >>"$WORK/new2/grows.txt"
"$RIVELO_TOOL" make "$WORK/old" "$WORK/new2" "$WORK/w.upd" --no-check >/dev/null
kill_at_rename "$WORK/w.upd" "$WORK/other" 1
state "$WORK/other" 0 ready
grep -q "^journal: an interrupted run of another update file left its journal here" "$WORK/stdout" ||
  fail "other journal not said: $(cat "$WORK/stdout")"
run 0 "$RIVELO" --exit-status "$WORK/v.upd" "$WORK/other"
all_new "$WORK/other"

# A journal the run would refuse makes the folder not applicable.
kill_at_rename "$WORK/v.upd" "$WORK/open" 4
chmod 666 "$WORK/open/Rivelo.journal"
state "$WORK/open" 1 not_applicable
grep -q "cannot be trusted: other users may write to it" "$WORK/stdout" || fail "untrusted journal not said"
grep -q "^not ready: the run would refuse the journal above" "$WORK/stdout" || fail "no not-ready line for it"
run 3 "$RIVELO" --exit-status "$WORK/v.upd" "$WORK/open"
grep -q "cannot be trusted" "$WORK/open/v.err" || fail "the run did not refuse the journal"
