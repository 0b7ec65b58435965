# Helpers for the command-line tests of the Windows programs under Wine.  Each
# case runs in its own empty folder ($WORK, seen by the programs as
# $W = Z:\...), with its own registry key.  The emulator may end with status 0
# when a program could not start at all, so every case checks output too.
set -euo pipefail

export RIVELO_UI=console WINEDEBUG=${WINEDEBUG:--all}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The Windows spelling of a path of this machine: Wine shows "/" as drive Z:.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
W=$(winpath "$WORK")

# win PROGRAM ARGS...: runs a Windows program under the emulator.
win() { "$EMULATOR" "$@"; }

# run STATUS PROGRAM ARGS...: runs it, keeps its output (CR LF turned into LF)
# in $WORK/stdout and $WORK/stderr, and checks its exit status.
run() {
  local want=$1 got=0
  shift
  win "$@" >"$WORK/stdout.raw" 2>"$WORK/stderr.raw" || got=$?
  tr -d '\r' <"$WORK/stdout.raw" >"$WORK/stdout"
  tr -d '\r' <"$WORK/stderr.raw" >"$WORK/stderr"
  if [ "$got" != "$want" ]; then
    echo "--- stderr:" >&2
    cat "$WORK/stderr" >&2
    fail "exit status $got, expected $want: $*"
  fi
}

# expect_stderr: standard error equals the text on standard input.
expect_stderr() {
  local want
  want=$(cat)
  if [ "$(cat "$WORK/stderr")" != "$want" ]; then
    diff <(echo "$want") "$WORK/stderr" >&2 || true
    fail "standard error differs"
  fi
}

expect_file() { [ -f "$1" ] || fail "missing file $1"; }
expect_no_file() { [ ! -e "$1" ] || fail "unexpected file $1"; }

# The counter lives in the real registry below HKEY_LOCAL_MACHINE, under a
# key of this case's own.
COUNTER_KEY="Software\\Rivelo Tests\\$CASE_NAME"
counter() {
  win reg query "HKLM\\$COUNTER_KEY" /v Counter 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Counter *REG_SZ *\(.*\)$/\1/p'
}
set_counter() { win reg add "HKLM\\$COUNTER_KEY" /v Counter /t "${2:-REG_SZ}" /d "$1" /f >/dev/null 2>&1; }
clear_counter() { win reg delete "HKLM\\$COUNTER_KEY" /f >/dev/null 2>&1 || true; }
clear_counter

# A program for the final step: a copy of the marker, which writes the folder
# it was started in to "started.txt" there.
make_program() {
  mkdir -p "$WORK/tools"
  cp "$MARKER" "$WORK/tools/program.exe"
}
expect_started_in() {
  local want=$1
  for _ in $(seq 100); do [ -s "$WORK/tools/started.txt" ] && break; sleep 0.1; done
  [ -s "$WORK/tools/started.txt" ] || fail "the program was not started"
  [ "$(tr -d '\r' <"$WORK/tools/started.txt")" = "$want" ] || fail "started in $(cat "$WORK/tools/started.txt")"
}
expect_not_started() {
  sleep 0.5
  [ ! -e "$WORK/tools/started.txt" ] || fail "the program was started"
}

# A product folder holding version N, and patchNNN.upd that brings N-1 to N.
product_at() {
  rm -rf "$WORK/product"
  mkdir -p "$WORK/product"
  printf 'version %s\n' "$1" >"$WORK/product/version.txt"
}
series_update() {
  local n=$1 name
  name=$(printf 'patch%03d.upd' "$n")
  mkdir -p "$WORK/updates" "$WORK/v-old" "$WORK/v-new"
  printf 'version %s\n' $((n - 1)) >"$WORK/v-old/version.txt"
  printf 'version %s\n' "$n" >"$WORK/v-new/version.txt"
  run 0 "$RIVELO_TOOL" make "$W\\v-old" "$W\\v-new" "$W\\updates\\$name" --old-label "$((n - 1))" \
    --new-label "$n" --no-check --force
  expect_file "$WORK/updates/$name"
}
