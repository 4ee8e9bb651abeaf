#!/usr/bin/env bash
# Makes the download: builds the release of the 32-bit program, keeps its debug
# information aside, strips it and writes dist/Vantorel-<version>-win32.zip with
# Vantorel.exe and a README.txt for Windows users (CRLF line ends, plain ASCII).
# Prints the program's size against its goal, and the zip's size and SHA-256.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
release="$root/build/release"
dist="$root/dist"
# The program's size goal: at most 400 KB.
goal_bytes=$((400 * 1024))

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$release/CMakeCache.txt")
objcopy=i686-w64-mingw32-objcopy
name="Vantorel-$version-win32"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"

# The debug information stays beside the zip, linked to the program by name.
built="$release/bin/Vantorel.exe"
"$objcopy" --only-keep-debug "$built" "$dist/$name.debug"
"$objcopy" --strip-all --add-gnu-debuglink="$dist/$name.debug" "$built" "$stage/Vantorel.exe"
# ASCII only, and every line ended by CR LF.
LC_ALL=C sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/packaging/README.txt" \
  >"$stage/README.txt"
if LC_ALL=C grep -q '[^ -~[:cntrl:]]' "$stage/README.txt"; then
  echo "packaging/README.txt holds characters outside ASCII" >&2; exit 1
fi

zip="$dist/$name.zip"
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip Vantorel.exe README.txt)

exe_bytes=$(stat -c %s "$stage/Vantorel.exe")
echo "Vantorel.exe: $exe_bytes bytes, stripped (goal: at most $goal_bytes);" \
  "built: $(stat -c %s "$built") bytes with debug information"
echo "$zip: $(stat -c %s "$zip") bytes"
echo "SHA-256: $(sha256sum "$zip" | cut -d' ' -f1)"
