#!/usr/bin/env bash
# The program declares no execution level (no trustInfo in an embedded manifest):
# without one, Windows virtualises the program's writes under Program Files, so the
# settings file beside a program installed there can be saved by a plain user.
#   check-no-execution-level.sh <file>...
set -uo pipefail
status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "missing: $file"; status=1; continue
  fi
  if grep -a -q -i -E 'trustInfo|requestedExecutionLevel|requestedPrivileges' "$file"; then
    echo "$file: declares an execution level"; status=1
  else
    echo "$file: no execution level"
  fi
done
exit $status
