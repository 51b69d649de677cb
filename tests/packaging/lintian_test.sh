#!/bin/sh
# lintian_test.sh PACKAGE_DIR
# Runs lintian on every Debian package in PACKAGE_DIR: no error may show, and a warning only when it
# is one of those accepted below, each with its reason.
set -eu
dir=$1

accepted() { # "package: tag"
  case $1 in
  # The packages are not uploaded to the Debian archive: there is no bug of Debian's (an ITP) for
  # the first changelog entry to close.
  *": initial-upload-closes-no-bugs") return 0 ;;
  # The library's postinst and postrm stand in for the ones CPack would otherwise write, which call
  # ldconfig directly; the package's ldconfig trigger does that job.
  libvelosdk[0-9]*": maintainer-script-empty") return 0 ;;
  esac
  return 1
}

set -- "$dir"/*.deb
[ -e "$1" ] || { echo "no package in $dir" >&2; exit 1; }
command -v lintian >/dev/null || { echo "lintian is not installed (scripts/install-deps)" >&2; exit 1; }
report=$(mktemp) errors=$(mktemp)
trap 'rm -f "$report" "$errors"' EXIT

# Exit status 2 only says that errors were found, which the loop below reports; 1 is a failed run.
lintian "$@" >"$report" 2>"$errors" || [ $? = 2 ] || { cat "$errors" >&2; exit 1; }
cat "$report"
status=0
while IFS= read -r line; do
  level=${line%%: *} rest=${line#?: }    # "E: package: tag details"
  package=${rest%%: *} tag=${rest#*: }
  case $level in
  E) status=1 ;;
  W) accepted "$package: ${tag%% *}" || { echo "not accepted: $line" >&2; status=1; } ;;
  esac
done <"$report"
echo "lintian: $# packages checked"
exit $status
