# The system's keys (/etc/rivelo/trusted-keys/*.pub) fail closed: a key, the
# folder or a folder above it that anybody but root could change makes the
# run refuse every update with status 2, naming the path and why, as a
# damaged key does; only a folder that is not there means no system keys.
# Each case runs in a mount namespace of its own whose /etc is an overlay of
# the real one (needs root; skipped otherwise, status 77).
[ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null || exit 77
mkdir -p old new
printf 'old\n' >old/a.txt
printf 'new\n' >new/a.txt
"$RIVELO_TOOL" make old new u.upd --no-check >/dev/null
"$RIVELO_TOOL" keygen trusted.pub trusted.key --no-password >/dev/null

# with_system_keys SETUP COMMAND...: runs COMMAND where /etc/rivelo/trusted-keys
# holds trusted.pub (root's, 0644, in root's 0755 folders), after SETUP.
with_system_keys() {
  local setup=$1
  shift
  rm -rf "$WORK/overlay" && mkdir -p "$WORK/overlay/upper" "$WORK/overlay/work"
  unshare -m --propagation private bash -c '
    set -e
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$1/upper,workdir=$1/work" /etc
    mkdir -m 755 /etc/rivelo /etc/rivelo/trusted-keys
    install -m 644 "$2" /etc/rivelo/trusted-keys/trusted.pub
    eval "$3"
    shift 3
    exec "$@"' _ "$WORK/overlay" "$WORK/trusted.pub" "$setup" "$@"
}

# The key is used: an unsigned file is refused, a signed one applies.
cp -r old product
run 3 with_system_keys : "$RIVELO" --exit-status u.upd product
grep -qF "is not signed" stderr || fail "the system's key was not used"
"$RIVELO_TOOL" sign u.upd --key trusted.key >/dev/null
run 0 with_system_keys : "$RIVELO" --exit-status u.upd product
cmp -s product/a.txt new/a.txt || fail "the signed file was not applied"
rm u.upd.minisig

#  case                  what is done to the keys or their folders                        the reason named
while IFS='|' read -r name setup reason; do
  rm -rf product && cp -r old product
  run 2 with_system_keys "$setup" "$RIVELO" --exit-status u.upd product
  grep -qF "$reason" stderr || fail "$name: standard error lacks '$reason': $(cat stderr)"
  diff -r old product >/dev/null || fail "$name: the folder was changed"
done <<'CASES'
another user's key|install -m 644 -o nobody /dev/null /etc/rivelo/trusted-keys/b.pub|/etc/rivelo/trusted-keys/b.pub: not owned by root
a group-writable key|chmod 664 /etc/rivelo/trusted-keys/trusted.pub|/etc/rivelo/trusted-keys/trusted.pub: writable by others
a key that is a link|ln -s trusted.pub /etc/rivelo/trusted-keys/c.pub|/etc/rivelo/trusted-keys/c.pub: a symbolic link
the folder a link|mv /etc/rivelo/trusted-keys /etc/rivelo/real && ln -s real /etc/rivelo/trusted-keys|/etc/rivelo/trusted-keys: a symbolic link
a parent anyone may write|chmod 1777 /etc/rivelo|/etc/rivelo: writable by others
a damaged key|echo damaged >/etc/rivelo/trusted-keys/d.pub|is not a minisign public key
CASES

# No folder: no system keys, the unsigned file applies.
rm -rf product && cp -r old product
run 0 with_system_keys 'rm -r /etc/rivelo' "$RIVELO" --exit-status u.upd product
cmp -s product/a.txt new/a.txt || fail "without the folder the unsigned file was not applied"
