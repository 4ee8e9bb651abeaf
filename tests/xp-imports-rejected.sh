#!/usr/bin/env bash
# The XP import check finds what it must: run on a program with planted imports that
# Windows XP lacks, it fails and names exactly those.
#   xp-imports-rejected.sh <objdump> <exports folder> <program> <dll!function>...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
objdump=$1 exports=$2 program=$3; shift 3
output=$("$here/check-xp-imports.sh" "$objdump" "$exports" "$program")
status=$?
echo "$output"
if [ $status -eq 0 ]; then
  echo "the check passed a program with imports that XP lacks"; exit 1
fi
reported=$(sed -n 's/^  \([^:]*\): .*/\1/p' <<<"$output" | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$reported" != "$expected" ]; then
  echo "reported:"; echo "$reported"; echo "expected:"; echo "$expected"; exit 1
fi
echo "the planted imports were rejected, and only they"
