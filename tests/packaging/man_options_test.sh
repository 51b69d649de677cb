#!/bin/sh
# man_options_test.sh PAGE.scd PROGRAM [COMMAND...]
# The options a manual page describes (its definition lines that start with an option) must be
# those that the program's --help texts mention: of the program itself, and of each COMMAND given
# ("PROGRAM COMMAND --help"). A page may describe -h and --help without the help text naming them.
set -eu
page=$1 program=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

options() { grep -o -E '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[^-]*//' | sort -u; }

{
  "$program" --help 2>/dev/null || :
  for command in "$@"; do "$program" "$command" --help 2>/dev/null || :; done
} | options >"$work/help"
grep -E '^\*-' "$page" | options | grep -v -x -E -e '-h|--help' >"$work/page" || :
grep -v -x -E -e '-h|--help' "$work/help" >"$work/help-checked" || :

missing_on_page=$(comm -23 "$work/help-checked" "$work/page")
missing_in_help=$(comm -13 "$work/help-checked" "$work/page")
status=0
if [ -n "$missing_on_page" ]; then
  echo "in --help but not described on $(basename "$page"):" $missing_on_page >&2
  status=1
fi
if [ -n "$missing_in_help" ]; then
  echo "described on $(basename "$page") but not in --help:" $missing_in_help >&2
  status=1
fi
[ $status = 0 ] && echo "$(basename "$page"): $(wc -l <"$work/page") options, as in --help"
exit $status
