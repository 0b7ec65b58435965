#!/usr/bin/env bash
# package-test.sh BUILD_DIR SOURCE_DIR: makes the Debian package from a built
# tree, unpacks it into a scratch root (dpkg -x, nothing is installed on the
# machine) and checks its contents and the installed programs.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/pkg/rivelo_*.deb)
desktop_deb=$(ls "$work"/pkg/rivelo-desktop_*.deb)

# Dependencies are computed from the binaries, not written by hand; the
# command-line package pulls no window toolkit onto a server, the desktop one
# has Qt and needs the command line it is started through.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libdeflate0 libstdc++6; do
  [[ $depends == *"$lib"* ]] || fail "rivelo Depends lacks $lib: $depends"
done
[[ $depends != *qt* && $depends != *libx* && $depends != *libgl* ]] || fail "rivelo depends on a toolkit: $depends"
desktop_depends=$(dpkg-deb -f "$desktop_deb" Depends)
version=$(dpkg-deb -f "$deb" Version)
for lib in libqt6widgets6 libc6 "rivelo (= $version)"; do
  [[ $desktop_depends == *"$lib"* ]] || fail "rivelo-desktop Depends lacks $lib: $desktop_depends"
done

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | sort; }
contents "$deb" >"$work/contents"
sort >"$work/expected" <<LIST
usr/bin/rivelo
usr/bin/rivelo-tool
usr/lib/systemd/system/rivelo-series@.service
usr/lib/systemd/system/rivelo-series@.timer
usr/share/bash-completion/completions/rivelo
usr/share/bash-completion/completions/rivelo-tool
usr/share/doc/rivelo/copyright
usr/share/doc/rivelo/examples/rivelo-series.conf
usr/share/man/man1/rivelo-tool.1.gz
usr/share/man/man1/rivelo.1.gz
LIST
diff -u "$work/expected" "$work/contents" || fail "rivelo package contents"
contents "$desktop_deb" >"$work/contents"
sort >"$work/expected" <<LIST
usr/bin/rivelo-desktop
usr/share/applications/rivelo.desktop
usr/share/doc/rivelo-desktop/copyright
usr/share/icons/hicolor/scalable/apps/rivelo.svg
usr/share/mime/packages/rivelo.xml
LIST
diff -u "$work/expected" "$work/contents" || fail "rivelo-desktop package contents"

root=$work/root
dpkg -x "$deb" "$root"
dpkg -x "$desktop_deb" "$root"
grep -qx 'Exec=rivelo --choose %f' "$root/usr/share/applications/rivelo.desktop" || fail "menu entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/rivelo.desktop" || fail "menu entry is not valid"
fi
bin=$root/usr/bin
"$bin/rivelo" --version | grep -q '^rivelo [0-9]' || fail "rivelo --version"
"$bin/rivelo-tool" --version | grep -q '^rivelo-tool [0-9]' || fail "rivelo-tool --version"
# Read whole before it is searched: grep -q would stop reading at the first
# match, and the rest of a long text would meet a closed pipe.
help_text=$("$bin/rivelo" --help) || fail "rivelo --help"
grep -q -- '--exit-status' <<<"$help_text" || fail "rivelo --help"

for page in rivelo rivelo-tool; do
  if command -v man >/dev/null; then
    MANPATH=$root/usr/share/man MANWIDTH=80 man "$page" 2>/dev/null >"$work/$page.txt" || fail "man $page"
  else
    zcat "$root/usr/share/man/man1/$page.1.gz" >"$work/$page.txt"
  fi
  grep -q 'EXIT STATUS' "$work/$page.txt" || fail "man $page has no exit status"
done

bash -c "source '$root/usr/share/bash-completion/completions/rivelo-tool'; complete -p rivelo-tool" >/dev/null ||
  fail "bash completion"

# The installed programs do the main job: make the example update, apply it.
export RIVELO_UI=console RIVELO_REGISTRY=$work/registry
"$bin/rivelo-tool" make "$source/examples/v1" "$source/examples/v2" "$work/example.upd" >/dev/null
cp -r "$source/examples/v1" "$work/product"
"$bin/rivelo" --exit-status "$work/example.upd" "$work/product" || fail "rivelo exit status $?"
rm "$work/product/example.log"
diff -r "$source/examples/v2" "$work/product" || fail "the update did not give examples/v2"
echo "packages ok: $(basename "$deb") $(basename "$desktop_deb")"
