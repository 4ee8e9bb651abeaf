#!/usr/bin/env bash
# The checks that look at another build tree's programs skip (exit code 77) a file
# that is not there when told to (--skip-missing), so that a tree tests on its own,
# and fail on it otherwise.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing="$here/no-such-tree/bin/Vantorel.exe"
status=0
expect() {
  local want=$1; shift
  "$@" >/dev/null; local got=$?
  if [ "$got" != "$want" ]; then
    echo "exit code $got instead of $want: $*"; status=1
  else
    echo "exit code $got as expected: $*"
  fi
}
expect 77 "$here/settings/check-no-execution-level.sh" --skip-missing "$missing"
expect 77 "$here/check-imports.sh" --skip-missing objdump "$missing"
expect 1 "$here/settings/check-no-execution-level.sh" "$missing"
expect 1 "$here/check-imports.sh" objdump "$missing"
exit $status
