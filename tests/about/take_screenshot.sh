#!/usr/bin/env bash
# Takes the About window's screenshot (docs/about-window.png) on an Xvfb of its own:
# about_showcase.exe shows the window over a main-window stand-in and reports where
# it stands; ImageMagick's import captures the screen and the window is cut out.
#   take_screenshot.sh <windows build tree> <output.png> [pixels-per-inch]
# A prefix of its own (<tree>/wine-screenshot) draws the window frame itself, as no
# window manager runs, and holds the screen's setting of pixels per inch (96 unless
# given).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$1" && pwd)
output=$2
pixels_per_inch=${3:-96}
export VANTOREL_WINE_DIR="$tree/wine-screenshot"
source "$here/../wine/wine-common.sh"
wine_ensure_prefix

work=$(mktemp -d)
start_xvfb
showcase=
cleanup() {
  if [ -n "$showcase" ]; then wait "$showcase" 2>/dev/null || true; fi
  kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Wine's processes of this prefix start on this display.
"$(wine_program)" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
"$(wine_program)" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
  /d "$pixels_per_inch" /f >/dev/null 2>&1

"$here/../wine/wine-run" "$tree/bin/about_showcase.exe" "Z:${work//\//\\}\\rect.txt" 6 &
showcase=$!
for _ in $(seq 100); do
  [ -s "$work/rect.txt" ] && break
  sleep 0.2
done
[ -s "$work/rect.txt" ] || { echo "the About window did not show" >&2; exit 1; }
sleep 1
import -display "$DISPLAY" -window root "$work/screen.png"
read -r left top right bottom < <(tr -d '\r' <"$work/rect.txt")
convert "$work/screen.png" -crop "$((right - left))x$((bottom - top))+${left}+${top}" +repage \
  "$output"
echo "$output: $((right - left)) x $((bottom - top)) at $left, $top"
