#!/usr/bin/env bash
# The program and the stand-ins import Windows' own DLLs only: no C++ or thread
# runtime DLL, and no static import of the display library.
#   check-imports.sh <objdump> <file>...
set -uo pipefail
objdump=$1; shift
system='^(kernel32|user32|gdi32|comctl32|shell32|advapi32|ole32|oleaut32|msvcrt|gdiplus|uxtheme|winmm|shlwapi|comdlg32|version|imm32)\.dll$'
status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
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
