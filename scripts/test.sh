#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs all tests: the native ones
# (under sanitizers) and the Windows-side ones (through Wine, with their own Xvfb
# when there is no screen). Ends with CTest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
phases=()
# Runs a phase and notes how long it took.
phase() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  phases+=("$name $((SECONDS - start)) s")
}
# What the run command needs too: a test runs it.
phase installs "$root/scripts/install-deps.sh" --run
phase build "$root/scripts/build.sh"
# The download, which a test unpacks and checks.
phase package "$root/scripts/package.sh"
echo "== $(IFS=,; echo "${phases[*]}" | sed 's/,/, /g'); the tests follow"
# The import check of both program builds runs as a test of the native tree. Each
# Windows tree's tests share out its Wine sessions (the resource file that CTest finds
# through the trees, wine-sessions.json).
cd "$root/build"
exec ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
