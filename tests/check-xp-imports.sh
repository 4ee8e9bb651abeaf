#!/usr/bin/env bash
# A 32-bit program loads on Windows XP SP3 only when every function it imports is
# exported there by the named system DLL: Windows refuses to start it otherwise
# ("entry point not found"). Checks each import against the lists of XP's exports,
# one file per DLL (<dll name in lower case>.txt, one name a line, # starts a comment).
#   check-xp-imports.sh <objdump> <exports folder> <file>...
# Prints every import that XP lacks and fails when there is one.
set -uo pipefail
objdump=$1 exports=$2; shift 2
if [ ! -d "$exports" ]; then
  echo "no lists of XP's exports in $exports"; exit 1
fi
status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "missing: $file"; status=1; continue
  fi
  # "DLL Name: X" starts a DLL's block; its lines "vma hint name" follow, up to an
  # empty line. An import by ordinal has no name to check and counts as missing.
  "$objdump" -p "$file" | awk -v exports="$exports" -v file="$file" '
    function known(dll, name,    list, line) {
      if (!(dll in loaded)) {
        loaded[dll] = 0
        list = exports "/" dll ".txt"
        while ((getline line < list) > 0) {
          loaded[dll] = 1
          if (line !~ /^#/) exported[dll, line] = 1
        }
        close(list)
      }
      if (!loaded[dll]) return "is not a DLL of XP"
      return ((dll, name) in exported) ? "" : "not exported on XP"
    }
    /^[[:space:]]*DLL Name: / { dll = tolower($3); next }
    dll != "" && /^[[:space:]]*$/ { dll = ""; next }
    dll != "" && /Hint\/Ord/ { next }
    dll != "" && NF >= 2 {
      name = NF >= 3 ? $3 : "<ordinal " $2 ">"
      count++
      why = known(dll, name)
      if (why != "") { print "  " dll "!" name ": " why; bad++ }
    }
    END {
      printf "%s: %d imports, %d missing on XP\n", file, count, bad
      exit (count == 0 || bad > 0)
    }' || status=1
done
exit $status
