# An option put after the arguments (a script that appends --exit-status to
# be safe) is a usage error: status 2, nothing applied, nothing started, one
# line that says where options go.  Not taken as a path, it cannot run the
# update with the option unheeded.  After a leading "--" every word is a path.
product_at 0
series_update 1
good="$WORK/updates/patch001.upd"
make_program

# option | arguments in front of it (split at blanks; "%T" the product folder,
# "%P" the program, "%S" the series mask and its counter)
set -f
while read -r option args; do
  product_at 0
  # shellcheck disable=SC2086
  set -- ${args//%T/$WORK/product}
  set -- "${@//%P/$WORK/program.sh}"
  [ "$1" = %S ] && set -- "$WORK/updates/patch???.upd" "${@:2:1}" 'Software\Rivelo\Counter' "${@:3}"
  run 2 "$RIVELO" "$@" "$option"
  expect_stderr <<TEXT
rivelo: option $option after the arguments; options go in front of them (a path that starts with -- goes after --, as in: rivelo [OPTIONS] -- UPDFILE TARGETDIR PROGRAM); see rivelo --help
TEXT
  grep -qx "version 0" "$WORK/product/version.txt" || fail "$option after $*: the product changed"
  [ "$(ls "$WORK/product")" = version.txt ] || fail "$option after $*: files left: $(ls "$WORK/product")"
  [ -z "$(counter)" ] || fail "$option after $*: the counter moved"
  expect_not_started
done <<CASES
--exit-status $good %T
--exit-status $good %T %P
--allow-unsafe-path $good %T
--quiet $good %T %P
--no-progress $good %T
--summary $good %T
--help $good %T
--version $good %T %P
--trusted-key $good %T
--choose $good
--exit-status %S %T
--quiet %S %T %P
--exit-status --exit-status $good %T
CASES
set +f

# An option's spelling in any argument's place, not only the last.
run 2 "$RIVELO" --exit-status "$good" --summary "$WORK/product"
grep -q "^rivelo: option --summary after the arguments" "$WORK/stderr" || fail "a misplaced option in the middle ran"

# After "--" a PROGRAM may start with --, even when it spells an option.
for name in --odd-program --exit-status; do
  product_at 0
  rm -f "$WORK/started"
  cp "$WORK/program.sh" "$WORK/$name"
  (cd "$WORK" && run 0 "$RIVELO" --exit-status -- "$good" "$WORK/product" "$name")
  expect_started
  grep -qx "version 1" "$WORK/product/version.txt" || fail "-- ... $name: not applied"
done

# Any other --word after the arguments is the path it always was: here a
# PROGRAM that does not exist (refused before anything is applied).
product_at 0
(cd "$WORK" && run 4 "$RIVELO" --exit-status "$good" "$WORK/product" --no-such-option)
expect_stderr <<TEXT
Fehler
The EXE-file:
--no-such-option
doesn't exist
TEXT
