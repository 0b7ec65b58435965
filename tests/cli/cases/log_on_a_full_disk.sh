# A full disk: the update fails and its log cannot be saved either; standard
# error then shows the whole log with the system's reason ("No space left on
# device"), and no empty or partial log file is left in the folder.  The
# product lies on a small tmpfs in a mount namespace of its own (needs root;
# skipped otherwise, status 77).
[ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null || exit 77
mkdir -p old new
printf 'old\n' >old/a.txt
printf 'old\n' >new/a.txt
head -c 300000 /dev/urandom >new/big.bin
"$RIVELO_TOOL" make old new u.upd --no-check >/dev/null

run 3 unshare -m --propagation private bash -c '
  set -e
  mkdir disk
  mount -t tmpfs -o size=256k tmpfs disk
  cp -r old disk/product
  dd if=/dev/zero of=disk/product/fill bs=4k 2>/dev/null || true  # to the last block
  status=0
  "$1" --exit-status u.upd disk/product || status=$?
  ls -A disk/product >listing
  exit "$status"' _ "$RIVELO"
grep -qF "This log could not be saved as" stderr || fail "the log's failure is not shown: $(cat stderr)"
grep -qF "(No space left on device)" stderr || fail "the system's reason is not shown: $(cat stderr)"
[ "$(sort listing | tr '\n' ' ')" = "a.txt fill " ] || fail "left in the folder: $(cat listing)"
