# Helpers for the command-line tests.  Each case runs in its own empty folder
# ($WORK) with its own registry folder, and uses the built programs through
# $RIVELO and $RIVELO_TOOL.
set -euo pipefail

export RIVELO_UI=console
export RIVELO_REGISTRY="$WORK/registry"
mkdir -p "$RIVELO_REGISTRY"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# run STATUS COMMAND...: runs the command, keeps its output in $WORK/stdout
# and $WORK/stderr, and checks its exit status.
run() {
  local want=$1
  shift
  local got=0
  "$@" >"$WORK/stdout" 2>"$WORK/stderr" || got=$?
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

# The counter as the machine hive holds it ("" when absent).
counter() {
  local hive="$RIVELO_REGISTRY/HKEY_LOCAL_MACHINE.reg"
  [ -f "$hive" ] || return 0
  sed -n 's/^"Counter"="\(.*\)"\r\{0,1\}$/\1/p' "$hive"
}

set_counter() {
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Rivelo]\r\n"Counter"="%s"\r\n' "$1" \
    >"$RIVELO_REGISTRY/HKEY_LOCAL_MACHINE.reg"
}

# A program for the final step: it leaves a marker file when started.
make_program() {
  cat >"$WORK/program.sh" <<SCRIPT
#!/bin/sh
pwd > "$WORK/started"
SCRIPT
  chmod +x "$WORK/program.sh"
}

# The program starts without being waited for: give it a moment.
expect_started() {
  for _ in $(seq 50); do [ -f "$WORK/started" ] && return 0; sleep 0.1; done
  fail "the program was not started"
}
expect_not_started() {
  sleep 0.3
  [ ! -f "$WORK/started" ] || fail "the program was started"
}

# series_update N: an update file patchNNN.upd that changes version.txt from
# N-1 to N in a product folder made by product_at.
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
  "$RIVELO_TOOL" make "$WORK/v-old" "$WORK/v-new" "$WORK/updates/$name" --old-label "$((n - 1))" --new-label "$n" \
    --no-check --force >/dev/null
}
