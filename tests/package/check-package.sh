#!/usr/bin/env bash
# Checks the download as a Windows user gets it: unpacked into a fresh folder, it
# holds Vantorel.exe and README.txt only; the program imports Windows' own DLLs only,
# carries its version information and the manifest that gets it comctl32 6 (without
# it XP would not load the program: its subclass functions come by name only from
# that version); the README is CRLF, plain ASCII, and names what the program needs.
#   check-package.sh <zip> <objdump> <wine-run> <read_version_info.exe> <version>
set -uo pipefail
zip=$1 objdump=$2 wine_run=$3 reader=$4 version=$5
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }

if [ ! -f "$zip" ]; then
  echo "FAIL: $zip is missing: make it with scripts/package.sh"; exit 1
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
(cd "$folder" && cmake -E tar xf "$zip") || { echo "FAIL: cannot unpack $zip"; exit 1; }

contents=$(cd "$folder" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$contents" = "./README.txt ./Vantorel.exe " ] || fail "the zip holds: $contents"

"$here/../check-imports.sh" "$objdump" "$folder/Vantorel.exe" || fail "imports"
"$here/../check-manifest.sh" "$objdump" "$folder/Vantorel.exe" || fail "manifest"

info=$("$wine_run" "$reader" "Z:${folder//\//\\}\\Vantorel.exe" | tr -d '\r')
echo "$info"
expect_line() { grep -qxF "$1" <<<"$info" || fail "version information lacks: $1"; }
expect_line "ProductName=Vantorel"
expect_line "ProductVersion=$version"
expect_line "FileVersion=$version"
numbers=$version; while [ "$(tr -cd . <<<"$numbers" | wc -c)" -lt 3 ]; do numbers+=.0; done
expect_line "FileVersionNumbers=$numbers"

readme="$folder/README.txt"
if LC_ALL=C grep -q '[^ -~[:cntrl:]]' "$readme"; then fail "README.txt is not plain ASCII"; fi
if LC_ALL=C grep -q $'[^\r]$\|^$' "$readme"; then fail "README.txt has lines without CR LF"; fi
for phrase in "SG_VFD.DLL" "SysWOW64" "plug-in mode" "Vantorel.INI" "Close" "Start with Windows" \
              "Show display"; do
  grep -qF "$phrase" "$readme" || fail "README.txt does not name \"$phrase\""
done
[ $status -eq 0 ] && echo "the package is whole"
exit $status
