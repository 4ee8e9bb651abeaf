#!/usr/bin/env bash
# Takes a picture of Vantorel's main window, of its tray menu, of its tray icon's
# tooltip or of its display window: the program runs on a Wine desktop of its own
# (Wine draws the frame) on an Xvfb screen of its own, the window is brought up from
# the tray (or the menu opened from the icon), and its part of the screen is saved. A prefix of its own holds the
# screen's setting of pixels per inch (96 unless given). The display window shows a
# display that cannot be written, against the fan-controller stand-in.
#   main_window_screenshot.sh <windows build tree> <picture.png> [pixels-per-inch]
#                             [window|tray-menu|tooltip|display-window]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$1" && pwd)
picture=$2
pixels_per_inch=${3:-96}
subject=${4:-window}
hold_ms=6000
tests=app_main_window_program_tests.exe
case "$subject" in
  window) filter='*ShowsTheWindowForAScreenshot*'; shown='window shown at' ;;
  tray-menu) filter='*ShowsTheTrayMenuForAScreenshot*'; shown='menu shown at' ;;
  display-window)
    filter='*ShowsTheDisplayWindowForAScreenshot*'; shown='display shown at'
    tests=app_display_window_program_tests.exe ;;
  tooltip) filter='*ShowsTheTooltipForAScreenshot*'; shown='tooltip shown at' ;;
  *) echo "unknown subject: $subject" >&2; exit 2 ;;
esac
export VANTOREL_WINE_DIR="$tree/wine-screenshot"
source "$here/../wine/wine-common.sh"
wine_ensure_prefix
"$(wine_program)" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
  /d "$pixels_per_inch" /f >/dev/null 2>&1

unset DISPLAY
XVFB_PID=
work=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb

VANTOREL_SCREENSHOT_HOLD_MS=$hold_ms "$(wine_program)" explorer /desktop=vantorel,1024x768 \
  "$tree/bin/$tests" --gtest_filter="$filter" >"$work/log" 2>&1 &
runner=$!
for _ in $(seq 1 600); do
  if grep -q "^$shown" "$work/log"; then break; fi
  sleep 0.1
done
read -r left top width height < <(sed -n "s/^$shown //p" "$work/log" | tr -d '\r') || true
if [ -z "${width:-}" ]; then
  cat "$work/log" >&2
  echo "the $subject did not show" >&2
  exit 1
fi
# Let the window and its status texts settle.
sleep 2
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "${width}x${height}+${left}+${top}" +repage "$picture"
wait "$runner" || true
echo "saved $picture (${width}x${height} at $left,$top)"
