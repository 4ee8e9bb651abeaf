#!/usr/bin/env bash
# Runs the chaos soak of one Windows build tree in a Wine session of its own (its own
# prefix and Xvfb under <tree>/soak/, beside the tree's test session, so that tests
# can run meanwhile), and ends that session afterwards.
#   run-soak.sh [win64|win32] [chaos_soak.exe options: --minutes M | --quick, --seed S,
#               --lasting, --sample-seconds N, --faults n,n,..., --keep <folder>]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=${1:-win64}
[ $# -gt 0 ] && shift
build="$root/build/$tree"
program="$build/bin/chaos_soak.exe"
if [ ! -f "$program" ]; then
  echo "no $program: build the tree first (scripts/build.sh $tree)" >&2
  exit 1
fi
session="$build/soak"
mkdir -p "$session"
export VANTOREL_WINE_DIR="$session/wine"
# A program that crashes ends at once (Wine's debugger would hold it), and the soak
# counts it and starts it again.
export VANTOREL_WINE_NO_DEBUGGER=1
case "$tree" in
  win64)
    run=("$root/tests/wine/wine-run")
    control=("$root/tests/wine/wine-session") ;;
  win32)
    # The tree's 32-bit Wine runtime, laid out by scripts/setup-wine32.sh.
    export VANTOREL_WINE_TIER=i386
    enter=("$root/tests/wine/wine32-enter" "$build/wine/i386")
    run=("${enter[@]}" "$root/tests/wine/wine-run")
    control=("${enter[@]}" "$root/tests/wine/wine-session") ;;
  *)
    echo "usage: run-soak.sh [win64|win32] [options]" >&2
    exit 2 ;;
esac
"${control[@]}" start "$session" >/dev/null
status=0
"${run[@]}" "$program" "$@" || status=$?
"${control[@]}" stop "$session" >/dev/null
exit $status
