#!/usr/bin/env bash
# The program declares no execution level (no trustInfo in an embedded manifest):
# without one, Windows virtualises the program's writes under Program Files, so the
# settings file beside a program installed there can be saved by a plain user.
#   check-no-execution-level.sh [--skip-missing] <file>...
# With --skip-missing, files that are not there (another build tree that was not
# built) skip the check (exit code 77) instead of failing it.
set -uo pipefail
skip_missing=0
if [ "${1:-}" = "--skip-missing" ]; then skip_missing=1; shift; fi
status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    if [ $skip_missing = 1 ]; then
      echo "skipped: $file is not built (its tree is built by scripts/build.sh)"; exit 77
    fi
    echo "missing: $file"; status=1; continue
  fi
  if grep -a -q -i -E 'trustInfo|requestedExecutionLevel|requestedPrivileges' "$file"; then
    echo "$file: declares an execution level"; status=1
  else
    echo "$file: no execution level"
  fi
done
exit $status
