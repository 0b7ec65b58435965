# --report FILE: one JSON document per run, compared with golden files once
# the volatile members (durations, the case's own folder) are made fixed:
# a file applied, a file that fails, and a series.  Then what scripts lean
# on: a relative FILE names it as seen from where the updater started (the
# run enters the program's folder before it ends), an up-to-date series is
# a report with no file, an all-or-nothing file undone says so, and a
# report that cannot be written is said with the system's reason.

# normalised REPORT: the report with $WORK as WORK and every duration 0.
normalised() {
  python3 - "$1" "$WORK" <<'PY'
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
report = json.loads(text)  # one valid document, whatever else is checked
text = text.replace(sys.argv[2], "WORK")
import re
print(re.sub(r'"duration_ms": [0-9]+', '"duration_ms": 0', text), end="")
PY
}
expect_golden() {
  normalised "$1" >"$WORK/normalised.json"
  diff -u "$CLI_DIR/golden/$2" "$WORK/normalised.json" || fail "$1 differs from $2"
}
expect_alone() {  # the report's folder holds nothing of its writing
  [ -z "$(find "$(dirname "$1")" -maxdepth 1 -name "$(basename "$1").*")" ] || fail "left beside $1: $(ls "$(dirname "$1")")"
}

# 1. Applied: small.upd adds docs\new.txt, deletes gone.txt, rebuilds
#    readme.txt; a relative FILE, and a program that is started in its own
#    folder.
cp "$CLI_DIR/golden/small.upd" "$WORK/small.upd"
mkdir -p "$WORK/tgt/docs" "$WORK/bin" "$WORK/reports"
printf 'version 1\n' >"$WORK/tgt/readme.txt"
printf 'old notes\n' >"$WORK/tgt/docs/notes.txt"
printf 'obsolete\n' >"$WORK/tgt/gone.txt"
make_program
mv "$WORK/program.sh" "$WORK/bin/program.sh"
printf 'stale\n' >"$WORK/reports/run.json"
run 0 "$RIVELO" --exit-status --report reports/run.json small.upd tgt "$WORK/bin/program.sh"
expect_started
expect_golden "$WORK/reports/run.json" report.applied.json
expect_alone "$WORK/reports/run.json"

# 2. Failed: the same file on a folder at another version; the other
#    entries go through.
rm -rf "$WORK/tgt" && mkdir -p "$WORK/tgt/docs"
printf 'version 0\n' >"$WORK/tgt/readme.txt"
printf 'obsolete\n' >"$WORK/tgt/gone.txt"
run 3 "$RIVELO" --exit-status --report "$WORK/failed.json" small.upd tgt
expect_golden "$WORK/failed.json" report.failed.json

# 3. A series of three from an empty counter, all applied.
product_at 0
for n in 1 2 3; do series_update "$n"; done
run 0 "$RIVELO" --exit-status --report "$WORK/series.json" "$WORK/updates/patch???.upd" "$WORK/product" \
  'Software\Rivelo\Counter'
[ "$(counter)" = 003 ] || fail "counter is '$(counter)'"
expect_golden "$WORK/series.json" report.series.json

# 4. Run again, it is up to date: no file, the refusal, the counter as it was.
run 5 "$RIVELO" --exit-status --report "$WORK/series.json" "$WORK/updates/patch???.upd" "$WORK/product" \
  'Software\Rivelo\Counter'
python3 - "$WORK/series.json" "$WORK" <<'PY' || fail "up-to-date report"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["status"] == "up_to_date" and r["files"] == [], r
assert r["refusals"] == ["There is no newer .Upd-file than:\n%s/updates/patch003.Upd" % sys.argv[2]], r["refusals"]
assert r["counter"] == {"value": "Software\\Rivelo\\Counter", "before": "003", "after": "003"}, r["counter"]
PY

# 5. An all-or-nothing file whose last entry fails is undone: not applied.
rm -rf "$WORK/old" "$WORK/new" && mkdir -p "$WORK/old" "$WORK/new"
printf 'a1\n' >"$WORK/old/a.txt" && printf 'a2\n' >"$WORK/new/a.txt"
printf 'z1\n' >"$WORK/old/z.txt" && printf 'z2\n' >"$WORK/new/z.txt"
"$RIVELO_TOOL" make "$WORK/old" "$WORK/new" "$WORK/aon.upd" --all-or-nothing --no-check --force >/dev/null
rm -rf "$WORK/aon" && cp -r "$WORK/old" "$WORK/aon" && printf 'other\n' >"$WORK/aon/z.txt"
run 3 "$RIVELO" --exit-status --report "$WORK/aon.json" "$WORK/aon.upd" "$WORK/aon"
[ "$(cat "$WORK/aon/a.txt")" = a1 ] || fail "the all-or-nothing run was not undone"
python3 - "$WORK/aon.json" <<'PY' || fail "all-or-nothing report"
import json, sys
f = json.load(open(sys.argv[1]))["files"][0]
assert f["all_or_nothing"] is True and f["outcome"] == "not_applied" and f["undone"] is True, f
assert [e["outcome"] for e in f["entries"]] == ["updated", "failed"], f["entries"]
assert f["log_file"].endswith("/aon.err"), f["log_file"]
PY

# 6. A report that cannot be written: said with the reason; the run's
#    changes stand, and --exit-status makes a good run's status 3.
product_at 0
series_update 1
run 3 "$RIVELO" --exit-status --report "$WORK/no/such/folder/r.json" "$WORK/updates/patch001.upd" "$WORK/product"
grep -q '^rivelo: the report was not written: .*No such file or directory' "$WORK/stderr" || fail "$(cat "$WORK/stderr")"
[ "$(cat "$WORK/product/version.txt")" = "version 1" ] || fail "the update was not applied"
run 0 "$RIVELO" --report "$WORK/no/such/folder/r.json" "$WORK/updates/patch001.upd" "$WORK/product"
grep -q '^rivelo: the report was not written' "$WORK/stderr" || fail "not said without --exit-status"

# 7. Usage: FILE is needed, and window mode has no report.
run 2 "$RIVELO" --report
run 2 "$RIVELO" --report "" small.upd tgt
run 2 "$RIVELO" --report "$WORK/w.json" small.upd
expect_no_file "$WORK/w.json"
