#!/usr/bin/env bash
# A 32-bit program loads on Windows XP SP3 only when every function it imports is
# exported there by the named system DLL: Windows refuses to start it otherwise
# ("entry point not found"). Checks each import against the lists of XP's exports,
# one file per DLL (<dll name in lower case>.txt, one name a line, # starts a comment).
# comctl32.dll is version 5.82 unless the program's manifest asks for version 6
# (check-manifest.sh); only then do the names that version 6 adds count
# (comctl32.dll.v6.txt).
#   check-xp-imports.sh <objdump> <exports folder> <file>...
# Prints every import that XP lacks and fails when there is one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
objdump=$1 exports=$2; shift 2
if [ ! -d "$exports" ]; then
  echo "no lists of XP's exports in $exports"; exit 1
fi
status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "missing: $file"; status=1; continue
  fi
  controls6=0
  if "$here/check-manifest.sh" "$objdump" "$file" >/dev/null; then
    controls6=1
    echo "$file: asks for comctl32 6 in its manifest"
  fi
  # "DLL Name: X" starts a DLL's block; its lines "vma hint name" follow, up to an
  # empty line. An import by ordinal has no name to check and counts as missing.
  "$objdump" -p "$file" | awk -v exports="$exports" -v file="$file" -v controls6=$controls6 '
    function load(key, list,    line) {
      loaded[key] = 0
      while ((getline line < list) > 0) {
        loaded[key] = 1
        if (line !~ /^#/) exported[key, line] = 1
      }
      close(list)
    }
    function known(dll, name) {
      if (!(dll in loaded)) load(dll, exports "/" dll ".txt")
      if (!loaded[dll]) return "is not a DLL of XP"
      if ((dll, name) in exported) return ""
      if (dll != "comctl32.dll") return "not exported on XP"
      if (!("comctl32 6" in loaded)) load("comctl32 6", exports "/comctl32.dll.v6.txt")
      if (!(("comctl32 6", name) in exported)) return "not exported on XP"
      if (controls6) return ""
      return "exported by name only by comctl32 6, which no manifest asks for"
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
