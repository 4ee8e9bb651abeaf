#!/usr/bin/env bash
# Keeps the layers of the product's folders: every #include "..." of a folder must
# name a folder that its layer may use. Includes run downward only:
#
#   app                                  the top: may use every folder below
#   about  settings  tbalancer  vfd      the subsystems
#   vcl                                  the small class library: may use the ground
#   core                                 the ground
#
# A subsystem uses another one only where the data flows that way: the screen texts
# read the item table's slot numbers (vfd -> tbalancer), and the settings read their
# numbers as received values are read (settings -> tbalancer).
# Stand-ins, tests and benchmarks are outside the check.
#   check-layers.sh [root]        checks the tree at root (default: this checkout)
#   check-layers.sh --self-test   shows that a planted upward include fails the check
set -uo pipefail

declare -A may_use=(
  [app]="app about settings tbalancer vfd vcl core"
  [about]="about vcl core"
  [settings]="settings tbalancer vcl core"
  [vfd]="vfd tbalancer vcl core"
  [tbalancer]="tbalancer vcl core"
  [vcl]="vcl core"
  [core]="core"
)

check() {
  local root=$1 status=0 folder file line include target
  for folder in "${!may_use[@]}"; do
    [ -d "$root/$folder" ] || continue
    while IFS= read -r -d '' file; do
      while IFS=: read -r line include; do
        include=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$include")
        # An include without a folder is the including file's own folder.
        if [[ $include == */* ]]; then target=${include%%/*}; else target=$folder; fi
        if [[ " ${may_use[$folder]} " != *" $target "* ]]; then
          echo "${file#"$root"/}:$line: #include \"$include\": $folder may not use $target"
          status=1
        fi
      done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
    done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) -print0)
  done
  return $status
}

self_test() {
  local fixture output
  fixture=$(mktemp -d)
  trap 'rm -rf "$fixture"' RETURN
  mkdir -p "$fixture/core" "$fixture/vfd"
  printf '#include "core/shared_state.h"\n' >"$fixture/vfd/fine.h"
  printf '#include <string>\n#include "vfd/Unit2.h"\n' >"$fixture/core/upward.h"
  if output=$(check "$fixture"); then
    echo "self-test: an upward include passed the check"; return 1
  fi
  if [ "$output" != 'core/upward.h:2: #include "vfd/Unit2.h": core may not use vfd' ]; then
    echo "self-test: unexpected report: $output"; return 1
  fi
  echo "self-test: the planted upward include was rejected"
}

if [ "${1:-}" = --self-test ]; then
  self_test
else
  root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
  check "$root" && echo "layers: every include runs downward"
fi
