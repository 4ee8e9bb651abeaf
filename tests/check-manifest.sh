#!/usr/bin/env bash
# A program gets version 6 of the common controls (comctl32.dll) only when the manifest
# that Windows reads as it creates the process asks for it: resource 1 of type
# RT_MANIFEST (24) in the executable, with a dependency on the assembly
# Microsoft.Windows.Common-Controls, version 6. Without it a program runs with version
# 5.82 on Windows XP, which exports the subclass functions (SetWindowSubclass and its
# kin) by ordinal only: a program that imports them by name would not load there.
#   check-manifest.sh <objdump> <file>...
# Prints what each file's manifest asks for; fails for a file whose manifest does not
# ask for Common-Controls 6, or that has none.
set -uo pipefail
objdump=$1; shift
readonly manifest_type=0x000018 manifest_id=0x000001

# "<address> <size>" of resource 1 of the manifest type, from the resource tree that
# objdump prints: type entries, name entries and language entries, each level indented
# two more, then the leaf with the data's address (relative to the image) and size.
manifest_leaf() {
  "$objdump" -p "$1" | awk -v type_id=$manifest_type -v name_id=$manifest_id '
    /The \.rsrc Resource Directory section/ { tree = 1; next }
    !tree { next }
    /Entry: (ID|name):/ {
      depth = index($0, "Entry:") - length($1)
      id = $2 == "Entry:" && $3 == "ID:" ? $4 : "named"
      sub(/,$/, "", id)
      if (depth == 4) { type = id; name = "" } else if (depth == 6) name = id
      next
    }
    /Leaf: Addr:/ && type == type_id && name == name_id {
      address = $4; size = $6; sub(/,$/, "", address); sub(/,$/, "", size)
      print address, size; exit
    }'
}

# The manifest's bytes: the leaf's data, found in the file through the place of the
# section that holds it ("objdump -h": size, address, load address, file offset).
manifest_of() {
  local file=$1 leaf address size base name length vma lma offset start
  leaf=$(manifest_leaf "$file")
  [ -n "$leaf" ] || return 1
  read -r address size <<<"$leaf"
  base=$("$objdump" -p "$file" | awk '$1 == "ImageBase" { print $2; exit }')
  while read -r _ name length vma lma offset _; do
    [[ $name == .* && $offset =~ ^[0-9a-f]+$ ]] || continue
    start=$((16#$vma - 16#$base))
    if ((address >= start && address + size <= start + 16#$length)); then
      tail -c +$((16#$offset + address - start + 1)) "$file" | head -c $((size))
      return 0
    fi
  done < <("$objdump" -h "$file")
  return 1
}

# The manifest asks for Common-Controls 6: an assemblyIdentity of that name, type win32,
# Microsoft's public key token and a version 6.x inside a dependentAssembly (comments
# left out; any namespace prefix).
asks_for_common_controls_6() {
  tr '\r\n\t' '   ' | sed -E 's/<!--([^-]|-[^-])*-->//g' | tr '<' '\n' | awk -v q="'" '
    function attribute(key,    pattern, value) {
      pattern = "[ ]" key "[ ]*=[ ]*(\"[^\"]*\"|" q "[^" q "]*" q ")"
      if (!match($0, pattern)) return ""
      value = substr($0, RSTART, RLENGTH)
      sub(/^[^=]*=[ ]*/, "", value)
      return substr(value, 2, length(value) - 2)
    }
    /^([A-Za-z0-9_]+:)?dependentAssembly([ >]|$)/ { inside = 1; next }
    /^\/([A-Za-z0-9_]+:)?dependentAssembly/ { inside = 0; next }
    inside && /^([A-Za-z0-9_]+:)?assemblyIdentity[ \/>]/ {
      if (attribute("name") == "Microsoft.Windows.Common-Controls" &&
          attribute("type") == "win32" && attribute("version") ~ /^6\./ &&
          tolower(attribute("publicKeyToken")) == "6595b64144ccf1df") found = 1
    }
    END { exit !found }'
}

status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "missing: $file"; status=1; continue
  fi
  manifest=$(manifest_of "$file")
  if [ -z "$manifest" ]; then
    echo "$file: no manifest as resource 1 of type RT_MANIFEST"; status=1
  elif asks_for_common_controls_6 <<<"$manifest"; then
    echo "$file: its manifest asks for Microsoft.Windows.Common-Controls 6"
  else
    echo "$file: its manifest does not ask for Microsoft.Windows.Common-Controls 6"; status=1
  fi
done
exit $status
