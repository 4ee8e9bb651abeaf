#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs all tests: the native ones
# (under sanitizers) and the Windows-side ones (through Wine, with their own Xvfb
# when there is no screen). Ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# What the run command needs too: a test runs it.
"$root/scripts/install-deps.sh" --run
"$root/scripts/build.sh"
# The download, which a test unpacks and checks.
"$root/scripts/package.sh"
# The import check of both program builds runs as a test of the native tree.
cd "$root/build"
exec ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
