#!/usr/bin/env bash
# Runs Vantorel under Wine with both stand-ins: the display library SG_VFD.DLL (its
# window shows the VFD) and the fan controller's DDE server tbannav.exe (started by
# the program's own start command, as it lies beside the program).
# With a screen (DISPLAY set) it runs until you close it from the tray icon's menu.
# Without one it starts Xvfb, runs for RUN_SECONDS (default 20), prints each change
# of the display, leaves a screenshot in build/run/screenshot.png and closes the
# program as its close box would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
run="$build/run"
seconds=${RUN_SECONDS:-20}

"$root/scripts/install-deps.sh" --run
"$root/scripts/build.sh" win64 >/dev/null

# A folder of the run's own: the program, the stand-ins and the settings file that
# the program keeps beside itself between runs.
mkdir -p "$run"
for file in Vantorel.exe SG_VFD.DLL tbannav.exe tbannav.ini close_program.exe; do
  cp "$build/win64/bin/$file" "$run/"
done
transcript="$run/vfd-transcript.txt"
: >"$transcript"

export VANTOREL_WINE_DIR="$run/wine"
source "$root/tests/wine/wine-common.sh"
# Wine sees the machine's root as drive Z:.
export SG_VFD_TRANSCRIPT="Z:${transcript//\//\\}"

XVFB_PID=
watch_pid=
program_pid=
# Ends what the run started, by process id, and the Wine session of the run's own
# prefix (WINEPREFIX, set above): the program, the fan-controller stand-in that its
# start command launched, the Wine desktop and the wineserver.
cleanup() {
  # The display watch runs in a process group of its own: tail and perl with it.
  if [ -n "$watch_pid" ]; then kill -- -"$watch_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  if [ -n "$program_pid" ]; then wait_for_end "$program_pid"; fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait_for_end "$XVFB_PID"
  fi
}
# Waits up to five seconds for a process of this script to end.
wait_for_end() {
  local pid=$1
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
}
trap cleanup EXIT

# The display comes first: Wine's desktop process starts with the first Wine program
# and keeps the display it found then.
screen=yes
if [ -z "${DISPLAY:-}" ]; then
  screen=no
  start_xvfb
fi
wine_ensure_prefix

setsid "$root/scripts/watch-display.sh" "$transcript" &
watch_pid=$!

if [ "$screen" = yes ]; then
  echo "Vantorel runs in the notification area; close it from the tray icon's menu."
  (cd "$run" && "$(wine_program)" Vantorel.exe)
  exit 0
fi

# Without a window manager on the virtual display, Wine would wait two seconds for
# every window it hides, the tray icon's at the exit among them: both programs run
# on a Wine desktop of their own, which Wine manages itself, so that the figure that
# close_program prints is the program's own.
on_desktop=(explorer "/desktop=Vantorel,1024x768")
echo "Vantorel runs for $seconds s on a virtual display ($DISPLAY)."
(cd "$run" && "$(wine_program)" "${on_desktop[@]}" Vantorel.exe >/dev/null 2>&1) &
program_pid=$!
sleep "$seconds"
import -window root "$run/screenshot.png" 2>/dev/null && echo "Screenshot: $run/screenshot.png"
# On the desktop that runs already, explorer hands close_program over and returns at
# once: close_program's one line says when the program has ended (or would not).
closing="$run/close.txt"
: >"$closing"
(cd "$run" && "$(wine_program)" "${on_desktop[@]}" close_program.exe >"$closing" 2>/dev/null) || true
for _ in $(seq 1 300); do
  [ "$(wc -l <"$closing")" -ge 1 ] && break
  sleep 0.1
done
tr -d '\r' <"$closing"
# What the program started still runs (the fan-controller stand-in, and with it the
# Wine desktop): it goes with the run's session at the exit.
