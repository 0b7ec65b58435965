#!/usr/bin/env bash
# verify-units.sh BUILD_DIR: installs the command-line part of a built tree
# into a scratch root (prefix /usr, as the package has it) and lets
# systemd-analyze verify check the series units there, an instance of each:
# their settings, and that the program they start is where systemd looks for
# it.  Any word systemd says about them (an unknown key is only a warning to
# it) fails the test.  Exit status 77 (skipped) without systemd-analyze.
set -euo pipefail
build=$1
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
cmake --install "$build" --component cli --prefix "$root/usr" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }
units=$root/usr/lib/systemd/system
[ -f "$units/rivelo-series@.service" ] && [ -f "$units/rivelo-series@.timer" ] ||
  { echo "FAIL: the units are not installed in $units" >&2; exit 1; }
# The targets and slices the units are ordered against, from this machine.
host_units=/usr/lib/systemd/system
[ -d "$host_units" ] || host_units=/lib/systemd/system
cp "$host_units"/*.target "$host_units"/*.slice "$units"/
said=$(systemd-analyze verify --man=no --root="$root" rivelo-series@demo.service rivelo-series@demo.timer 2>&1) ||
  { echo "$said" >&2; echo "FAIL: systemd-analyze verify" >&2; exit 1; }
[ -z "$said" ] || { echo "$said" >&2; echo "FAIL: systemd-analyze had something to say" >&2; exit 1; }
echo "units ok"
