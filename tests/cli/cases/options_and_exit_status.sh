# Options come only first and only in their exact spellings; an unknown
# leading --word is a usage error; --exit-status makes the status tell the
# outcome, while every other call keeps status 0.
product_at 0
series_update 1
good="$WORK/updates/patch001.upd"
printf 'not an update file' >"$WORK/broken.upd"
python3 "$CLI_DIR/damage-code-table.py" "$good" "$WORK/damaged.upd"

# status | arguments (split at blanks, never globbed; "%T" stands for the product folder)
set -f
while read -r want args; do
  product_at 0
  # shellcheck disable=SC2086
  set -- ${args//%T/$WORK/product}
  run "$want" "$RIVELO" "$@"
done <<CASES
0 --help
0 --help and anything after it
0 --version
0 $good %T
0 --exit-status $good %T
0 --exit-status -- $good %T
0 $WORK/broken.upd %T
3 --exit-status $WORK/broken.upd %T
0 $WORK/patch.up %T
4 --exit-status $WORK/patch.up %T
4 --exit-status $good $WORK/no-folder
0 --exit-status $WORK/updates/patch???.upd %T Software\\Rivelo\\Counter
4 --exit-status $WORK/updates/none???.upd %T Software\\Rivelo\\Other
1 --exit-status $WORK/damaged.upd %T
1 $WORK/damaged.upd %T
2 --exit-status $good
2 --exit-status
2 --exitstatus $good %T
2 --Help
2 --choose
2 --choose $good %T
CASES
set +f

run 0 "$RIVELO" --version
grep -q '^rivelo [0-9]' "$WORK/stdout" || fail "no version: $(cat "$WORK/stdout")"
grep -q 'Rivelo-32  1.02' "$WORK/stdout" || fail "no format label"
run 0 "$RIVELO" --help foo
grep -q -- '--exit-status' "$WORK/stdout" || fail "usage lacks the options"
expect_stderr </dev/null

# A failed file with --exit-status still writes its .err file.
product_at 5
run 3 "$RIVELO" --exit-status "$good" "$WORK/product"
expect_file "$WORK/product/patch001.err"

# A mistyped option is refused in one line that names it; nothing is applied.
product_at 0
run 2 "$RIVELO" --exitstatus "$good" "$WORK/product"
expect_stderr <<TEXT
rivelo: unknown option --exitstatus; see rivelo --help (a path that starts with -- goes after --)
TEXT
grep -q "version 0" "$WORK/product/version.txt" || fail "the product changed"

# A series with nothing newer is "up to date": 5 with --exit-status, told
# apart from refused arguments (4).
series_update 2
set_counter 002
run 5 "$RIVELO" --exit-status "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'
set_counter 002
run 4 "$RIVELO" --exit-status "$WORK/updates/patch???.upd" "$WORK/no-folder" 'Software\Rivelo\Counter'
set_counter 002
run 0 "$RIVELO" "$WORK/updates/patch???.upd" "$WORK/product" 'Software\Rivelo\Counter'

# Anything else in front is a path: "--" makes even an option's spelling
# one, and a single dash needs nothing.
for first in -- -h; do
  if [ "$first" = -- ]; then set -- -- --help; arg=--help; else set -- "$first"; arg=$first; fi
  run 0 "$RIVELO" "$@" "$WORK/missing"
  expect_stderr <<TEXT
Fehler
The first parameter:
$arg
is not an .Upd-file.
Fehler
TargetDir:
$WORK/missing/
does not exist.
TEXT
done
