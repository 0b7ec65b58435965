# --check-first: a run that would fail anywhere changes nothing.  Each case
# leaves the folder as it was but for the first file's .err log, which lists
# every reason (and so does standard error), with exit status 3; rivelo-tool
# verify --series finds the same reasons beforehand.  One run that passes
# the check applies as without it.
tree() { (cd "$1" && find . -path ./'*.err' -prune -o -type f -printf '%p %m %s\n' -exec md5sum {} \; | sort); }
# refused NAME REASON...: the run is refused with the reasons in the log and on standard error.
refused() {
  local log=$1
  shift
  expect_file "$log"
  for reason in "$@"; do
    grep -qF -- "$reason" "$log" || fail "$log lacks '$reason': $(cat "$log")"
    grep -qF -- "$reason" "$WORK/stderr" || fail "standard error lacks '$reason'"
  done
}

# One file on a wrong version (two entries off, one that would apply), and
# a file held by another program (flock, as the run's own open takes it).
mkdir v1 v2
printf 'one\n' >v1/a.txt
printf 'b1\n' >v1/b.txt
printf 'c1\n' >v1/c.txt
printf 'two\n' >v2/a.txt
printf 'b2\n' >v2/b.txt
printf 'c2\n' >v2/c.txt
"$RIVELO_TOOL" make v1 v2 u.upd >/dev/null
cp -r v1 product
printf 'other\n' >product/a.txt
printf 'other b\n' >product/b.txt
before=$(tree product)
run 3 "$RIVELO" --exit-status --check-first u.upd product
refused product/u.err "u.upd: a.txt: other version" "u.upd: b.txt: other version" "2 reason(s)"
[ "$(tree product)" = "$before" ] || fail "the folder changed on a wrong version"
ls -A product | grep -q 'Rivelo' && fail "a working file or journal is left: $(ls -A product)"

cp v1/a.txt v1/b.txt product/
rm product/u.err
before=$(tree product)
flock -F -x product/c.txt sleep 30 &
holder=$!
trap 'kill $holder 2>/dev/null || true' EXIT
for _ in $(seq 100); do flock -n -x product/c.txt true 2>/dev/null || break; sleep 0.05; done
run 3 "$RIVELO" --exit-status --check-first u.upd product
refused product/u.err "u.upd: c.txt: the file is held by another program"
[ "$(tree product)" = "$before" ] || fail "the folder changed with a file held"
kill $holder; wait $holder 2>/dev/null || true

# Then it passes and applies, as a run without the check does.
rm product/u.err
run 0 "$RIVELO" --exit-status --check-first u.upd product
expect_file product/u.log
expect_no_file product/u.err
for f in a b c; do cmp -s v2/$f.txt product/$f.txt || fail "$f.txt not applied"; done

# A series with a gap (001, 002, 004 from counter 000) and one whose chain
# is broken (002 made from another version than 001 leaves): nothing of
# either is applied, the counter stays.
product_at 0
for n in 1 2 4; do series_update "$n"; done
before=$(tree "$WORK/product")
run 1 "$RIVELO_TOOL" verify --series "$WORK/updates/patch???.upd" "$WORK/product" ""
grep -qF "patch003.upd" stdout || fail "verify --series does not name the gap: $(cat stdout)"
run 3 "$RIVELO" --exit-status --check-first "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
refused "$WORK/product/patch001.err" "patch003.upd"
[ "$(tree "$WORK/product")" = "$before" ] || fail "the folder changed for a series with a gap"
[ "$(counter)" = "" ] || fail "counter is '$(counter)'"

rm -rf "$WORK/updates" "$WORK/product/patch001.err"
series_update 1
series_update 2
mkdir -p w1 w2
printf 'version x\n' >w1/version.txt
printf 'version 2\n' >w2/version.txt
"$RIVELO_TOOL" make w1 w2 "$WORK/updates/patch002.upd" --no-check --force >/dev/null
run 0 "$RIVELO_TOOL" verify "$WORK/updates/patch001.upd" "$WORK/product"  # the first alone would apply
run 1 "$RIVELO_TOOL" verify --series "$WORK/updates/patch???.upd" "$WORK/product" 000
grep -qF "patch002.upd: version.txt: other version" stdout || fail "verify --series: $(cat stdout)"
run 3 "$RIVELO" --exit-status --check-first "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
refused "$WORK/product/patch001.err" "patch002.upd: version.txt: other version"
[ "$(tree "$WORK/product")" = "$before" ] || fail "the folder changed for a broken chain"
[ "$(counter)" = "" ] || fail "counter is '$(counter)'"

# A whole chain passes: verify says so, and the run applies it all.
rm -rf "$WORK/updates" "$WORK/product/patch001.err"
for n in 1 2 3; do series_update "$n"; done
run 0 "$RIVELO_TOOL" verify --series "$WORK/updates/patch???.upd" "$WORK/product" 000
run 0 "$RIVELO" --exit-status --check-first "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
[ "$(cat "$WORK/product/version.txt")" = "version 3" ] || fail "series not applied"
[ "$(counter)" = 003 ] || fail "counter is '$(counter)'"
run 3 "$RIVELO_TOOL" verify --series "$WORK/updates/patch???.upd" "$WORK/product" 003
