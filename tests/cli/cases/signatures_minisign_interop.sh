# Signatures in minisign's format, both ways: a file signed by `minisign -S`
# is applied by `rivelo --trusted-key`, and files signed by rivelo-tool (sign,
# make --sign) verify with `minisign -V`.
mkdir -p old new
printf 'one\n' >old/a.txt
printf 'two\n' >new/a.txt
"$RIVELO_TOOL" make old new u.upd --no-check >/dev/null

# minisign signs, rivelo applies.
minisign -G -W -p theirs.pub -s theirs.key >/dev/null
minisign -S -s theirs.key -m u.upd -t 'release 2' >/dev/null
cp -r old product
run 0 "$RIVELO" --exit-status --trusted-key theirs.pub u.upd product
cmp -s product/a.txt new/a.txt || fail "the signed update was not applied"
run 0 "$RIVELO_TOOL" info --json --trusted-key theirs.pub u.upd
grep -q '"state": "valid"' stdout || fail "info does not report a valid signature"
grep -q '"trusted_comment": "release 2"' stdout || fail "info does not show the trusted comment"

# rivelo-tool signs, minisign verifies; a key of ours is read by minisign.
run 0 "$RIVELO_TOOL" keygen ours.pub ours.key --no-password
[ "$(stat -c %a ours.key)" = 600 ] || fail "the secret key is readable by others"
run 1 "$RIVELO_TOOL" keygen ours.pub other.key --no-password  # a key is never replaced
run 0 "$RIVELO_TOOL" sign u.upd --key ours.key
minisign -V -q -p ours.pub -m u.upd || fail "minisign rejects a signature by rivelo-tool sign"
printf 'three\n' >new/a.txt
run 0 "$RIVELO_TOOL" make old new v.upd --sign ours.key
minisign -V -q -p ours.pub -m v.upd || fail "minisign rejects a signature by make --sign"
# A key of minisign's signs with rivelo-tool as well.
run 0 "$RIVELO_TOOL" sign v.upd --key theirs.key
minisign -V -q -p theirs.pub -m v.upd || fail "minisign rejects rivelo-tool's signature with its own key"
rm -rf product && cp -r old product
run 0 "$RIVELO" --exit-status --trusted-key ours.pub --trusted-key theirs.pub v.upd product
cmp -s product/a.txt new/a.txt || fail "the update signed by rivelo-tool was not applied"
