# A signature names the file it was made for (rivelo-tool sign writes the
# name and the labels into the trusted comment): a signed update file copied
# under the name of another slot of a series is refused there, says which
# name it was signed for, and changes nothing; under its own name it applies.
mkdir -p old new updates
printf 'old\n' >old/keep.txt
printf 'old\n' >new/keep.txt
printf 'added by patch 2\n' >new/added.txt
"$RIVELO_TOOL" make old new updates/patch002.upd --old-label 1 --new-label 2 --no-check >/dev/null
"$RIVELO_TOOL" keygen trusted.pub trusted.key --no-password >/dev/null
"$RIVELO_TOOL" sign updates/patch002.upd --key trusted.key >/dev/null
grep -q "^trusted comment: timestamp:[0-9]*	file:patch002.upd	old:1	new:2	hashed$" updates/patch002.upd.minisig ||
  fail "the trusted comment does not name the file and its labels: $(sed -n 3p updates/patch002.upd.minisig)"

# The same signed bytes as the next file of a series at 004.
mkdir product && printf 'version 4\n' >product/added.txt && cp -r product product-before
cp updates/patch002.upd updates/patch005.upd && cp updates/patch002.upd.minisig updates/patch005.upd.minisig
set_counter 004
run 3 "$RIVELO" --exit-status --trusted-key trusted.pub "$WORK/updates/patch???.upd" "$WORK/product" \
  'Software\Rivelo\Counter'
message='is signed for the file name "patch002.upd", not "patch005.upd"'
grep -qF "$message" product/patch005.err || fail "patch005.err does not say which name: $(cat product/patch005.err)"
grep -qF "$message" stderr || fail "standard error does not say which name"
[ "$(counter)" = 004 ] || fail "counter is '$(counter)'"
diff -r product-before product --exclude=patch005.err >/dev/null || fail "the replayed file changed the product"
run 1 "$RIVELO_TOOL" verify --json --trusted-key trusted.pub updates/patch005.upd product
grep -q '"state": "other-file"' stdout || fail "verify does not report the other file name"

# Under the name it was signed with, it applies.
rm -rf product && cp -r old product
run 0 "$RIVELO" --exit-status --trusted-key trusted.pub updates/patch002.upd product
cmp -s product/added.txt new/added.txt || fail "the file under its own name was not applied"
