#!/usr/bin/env bash
# Configures and builds every tree of the project under build/:
#   native       platform-free code and its tests, AddressSanitizer + UBSan
#   native-tsan  the same under ThreadSanitizer
#   win64        the program, the stand-ins and the Windows-side tests (x86_64, run
#                under Wine here)
#   win32        the program, the stand-ins and the Windows-side tests for 32-bit
#                Windows (the product; run by 32-bit Wine under emulation here, which
#                scripts/setup-wine32.sh sets up first)
#   fuzz         the fuzz targets of the platform-free code (fuzz/), clang's libFuzzer
#                with AddressSanitizer + UBSan
#   release      the product as it is shipped: i686, optimised for size, the program
#                only (scripts/package.sh strips it and makes the download)
# and writes build/CTestTestfile.cmake, so that one CTest run covers all trees.
#   build.sh [tree...]   (default: all but release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)
trees=("$@")
[ ${#trees[@]} -eq 0 ] && trees=(native native-tsan win64 win32 fuzz)

configure() {
  local tree=$1; shift
  cmake -S "$root" -B "$build/$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}
targets=()

for tree in "${trees[@]}"; do
  echo "== build $tree"
  start=$SECONDS
  case "$tree" in
    native)
      configure native -DVANTOREL_SANITIZE=address,undefined -DVANTOREL_TEST_PREFIX=asan. ;;
    native-tsan)
      configure native-tsan -DVANTOREL_SANITIZE=thread -DVANTOREL_TEST_PREFIX=tsan. ;;
    win64)
      configure win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
        -DVANTOREL_WINE_TESTS=ON -DVANTOREL_TEST_PREFIX=wine. ;;
    win32)
      "$root/scripts/setup-wine32.sh" "$build/win32/wine/i386"
      configure win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_WINE_TESTS=ON -DVANTOREL_TEST_PREFIX=wine32. ;;
    fuzz)
      # A project of its own: it builds the platform-free libraries with clang.
      cmake -S "$root/fuzz" -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ >/dev/null ;;
    release)
      # Debug information is still made, so that it can be kept aside for crash dumps.
      configure release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_FLAGS_MINSIZEREL="-Os -DNDEBUG -g" \
        -DVANTOREL_BUILD_TESTS=OFF
      targets=(--target Vantorel) ;;
    *)
      echo "unknown tree: $tree" >&2; exit 2 ;;
  esac
  cmake --build "$build/$tree" -j "$jobs" "${targets[@]}"
  targets=()
  echo "== built $tree in $((SECONDS - start)) s"
done

# One CTest run over the trees that exist.
{
  echo "# Written by scripts/build.sh: the test trees of this build."
  for tree in native native-tsan win64 win32 fuzz; do
    if [ -f "$build/$tree/CTestTestfile.cmake" ]; then echo "subdirs(\"$tree\")"; fi
  done
} >"$build/CTestTestfile.cmake"
