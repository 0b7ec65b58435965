# With --trusted-key nothing is applied whose signature is missing, damaged,
# by another key or not over exactly these bytes: the folder stays as it
# was, the .err file and standard error say which case it is, and the exit
# status with --exit-status is 3.
mkdir -p old new
printf 'old text\n' >old/a.txt
head -c 20000 /dev/urandom >old/b.bin
printf 'new text\n' >new/a.txt
head -c 20000 /dev/urandom >new/b.bin
"$RIVELO_TOOL" make old new u.upd --no-check >/dev/null
printf 'other\n' >new/a.txt
"$RIVELO_TOOL" make old new other.upd --no-check >/dev/null
"$RIVELO_TOOL" keygen trusted.pub trusted.key --no-password >/dev/null
"$RIVELO_TOOL" keygen stranger.pub stranger.key --no-password >/dev/null
"$RIVELO_TOOL" sign u.upd other.upd --key trusted.key >/dev/null
cp u.upd good.upd && cp u.upd.minisig good.upd.minisig
cp other.upd.minisig other-signature
stranger_id=$(sed -n 's/^untrusted comment: minisign public key //p' stranger.pub)

size=$(stat -c %s u.upd)
flip() {  # FILE OFFSET: changes one byte
  python3 -c 'import sys; p=sys.argv[1]; o=int(sys.argv[2]); d=bytearray(open(p,"rb").read()); d[o]^=0x55; open(p,"wb").write(d)' "$1" "$2"
}

#  case             how the update file or its signature is spoiled           what the message says
while IFS='|' read -r name spoil message; do
  cp good.upd u.upd && cp good.upd.minisig u.upd.minisig
  eval "$spoil"
  rm -rf product && cp -r old product
  run 3 "$RIVELO" --exit-status --trusted-key trusted.pub u.upd product
  diff -r old product --exclude=u.err >/dev/null || fail "$name: the folder was changed"
  expect_file product/u.err
  grep -qF "$message" product/u.err || fail "$name: the .err file lacks '$message'"
  grep -qF "$message" stderr || fail "$name: standard error lacks '$message'"
done <<CASES
unsigned|rm u.upd.minisig|is not signed: its signature file
changed header byte|flip u.upd 20|does not match the update file
changed payload byte|flip u.upd $((size - 100))|does not match the update file
cut short|truncate -s $((size / 2)) u.upd|does not match the update file
another key|"$RIVELO_TOOL" sign u.upd --key stranger.key >/dev/null|is signed with the key $stranger_id, which is not a trusted key
signature of another file|cp other-signature u.upd.minisig|does not match the update file
changed trusted comment|sed -i '3s/hashed/hashed!/' u.upd.minisig|has a trusted comment that was changed
malformed signature|printf 'untrusted comment: x\nnot base64\n' >u.upd.minisig|is damaged or is not a minisign signature
CASES

# The untouched file still applies; without the option nothing is asked.
cp good.upd u.upd && cp good.upd.minisig u.upd.minisig
rm -rf product && cp -r old product
run 0 "$RIVELO" --exit-status --trusted-key trusted.pub u.upd product
rm u.upd.minisig
rm -rf product && cp -r old product
run 0 "$RIVELO" --exit-status u.upd product
cmp -s product/b.bin new/b.bin || fail "an unsigned file no longer applies without --trusted-key"

# A key that cannot be used ends the run before anything: status 2.
rm -rf product && cp -r old product
run 2 "$RIVELO" --trusted-key missing.pub u.upd product
grep -qF "Cannot read the trusted key file" stderr || fail "no message for a missing key file"
run 2 "$RIVELO" --trusted-key trusted.key u.upd product
grep -qF "is not a minisign public key" stderr || fail "no message for a key file of the wrong kind"
run 2 "$RIVELO" --trusted-key
diff -r old product >/dev/null || fail "a refused key changed the folder"
