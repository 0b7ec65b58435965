# --check-first on a disk without room for what the run needs at its peak:
# nothing is written but the .err log, which names the space needed and
# free; without the check the same run would begin and fail on the way.
# The product lies on a small tmpfs in a mount namespace of its own (needs
# root; skipped otherwise, status 77).
[ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null || exit 77
mkdir -p old new
printf 'old\n' >old/a.txt
printf 'new\n' >new/a.txt
head -c 700000 /dev/urandom >new/big.bin
"$RIVELO_TOOL" make old new u.upd --no-check >/dev/null

run 3 unshare -m --propagation private bash -c '
  set -e
  mkdir disk
  mount -t tmpfs -o size=1m tmpfs disk
  cp -r old disk/product
  head -c 400000 /dev/zero >disk/product/fill
  (cd disk/product && find . -type f -exec md5sum {} + | sort) >before
  status=0
  "$1" --exit-status --check-first u.upd disk/product || status=$?
  rm disk/product/u.err
  cp disk/product/a.txt a.after
  (cd disk/product && find . -type f -exec md5sum {} + | sort) >after
  exit "$status"' _ "$RIVELO"
grep -qF "not enough free space: the run needs about" stderr || fail "no reason about space: $(cat stderr)"
cmp -s before after || fail "the folder changed: $(diff before after)"
cmp -s old/a.txt a.after || fail "a.txt was rebuilt"
