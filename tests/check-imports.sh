#!/usr/bin/env bash
# The program and the stand-ins import Windows' own DLLs only: no C++ or thread
# runtime DLL, and no static import of the display library.
#   check-imports.sh [--skip-missing] <objdump> <file>...
# With --skip-missing, files that are not there (another build tree that was not
# built) skip the check (exit code 77) instead of failing it.
set -uo pipefail
skip_missing=0
if [ "${1:-}" = "--skip-missing" ]; then skip_missing=1; shift; fi
objdump=$1; shift
system='^(kernel32|user32|gdi32|comctl32|shell32|advapi32|ole32|oleaut32|msvcrt|gdiplus|uxtheme|winmm|shlwapi|comdlg32|version|imm32)\.dll$'
status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    if [ $skip_missing = 1 ]; then
      echo "skipped: $file is not built (its tree is built by scripts/build.sh)"; exit 77
    fi
    echo "missing: $file"; status=1; continue
  fi
  dlls=$("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "$file: $(echo $dlls)"
  while read -r dll; do
    [ -z "$dll" ] && continue
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -qE "$system"; then
      echo "  not a system DLL: $dll"; status=1
    fi
  done <<<"$dlls"
done
exit $status
