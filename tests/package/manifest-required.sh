#!/usr/bin/env bash
# The package check fails on a download whose program lacks the manifest that asks
# for comctl32 6: a zip like the real one, but with a program built without it.
#   manifest-required.sh <program without the manifest> <README.txt> <objdump> <wine-run>
#                        <read_version_info.exe> <version>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1 readme=$2 objdump=$3 wine_run=$4 reader=$5 version=$6
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/content"
cp "$program" "$folder/content/Vantorel.exe"
sed 's/\r*$/\r/' "$readme" >"$folder/content/README.txt"
(cd "$folder/content" && cmake -E tar cf "$folder/download.zip" --format=zip Vantorel.exe README.txt)
output=$("$here/check-package.sh" "$folder/download.zip" "$objdump" "$wine_run" "$reader" "$version")
status=$?
echo "$output"
if [ $status -eq 0 ]; then
  echo "the check passed a program without the manifest"; exit 1
fi
if ! grep -qx "FAIL: manifest" <<<"$output"; then
  echo "the check did not name the missing manifest"; exit 1
fi
echo "the program without the manifest was rejected"
