# Sourced by the Wine scripts: the private prefix of a Windows build tree, and a
# virtual display when there is no screen.
#   VANTOREL_WINE_DIR   the tree's Wine folder (holds prefix/ and the session files)
#   VANTOREL_WINE_TIER  x86_64 (the default) or i386: the 32-bit build, run by the
#                       32-bit Wine under emulation inside tests/wine/wine32-enter

: "${VANTOREL_WINE_TIER:=x86_64}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$VANTOREL_WINE_TIER" = i386 ] || [ -n "${VANTOREL_WINE_NO_DEBUGGER:-}" ]; then
  # Under emulation Wine's crash debugger hangs instead of reporting, and a long run
  # must see a crashed program gone rather than held in the debugger: a crash ends
  # the program at once.
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
fi
export WINEARCH=win64
export WINEPREFIX="$VANTOREL_WINE_DIR/prefix"

# Wine's 32-bit builtin DLLs (libwine:i386).
wine_i386_dlls=/usr/lib/i386-linux-gnu/wine/i386-windows

# The loader that runs the tree's programs.
wine_program() {
  if [ "$VANTOREL_WINE_TIER" = i386 ]; then echo /usr/lib/wine/wine; return; fi
  if command -v wine64 >/dev/null 2>&1 && [ ! -x /usr/bin/wine ]; then echo wine64; else echo wine; fi
}

# The loader of Wine's own tools (wineboot, reg, cmd): the prefix is a 64-bit one.
wine_tool_program() {
  if [ "$VANTOREL_WINE_TIER" = i386 ]; then echo /usr/lib/wine/wine64; else wine_program; fi
}

# Creates the prefix on first use; later runs reuse it. A lock keeps two first runs
# from creating it at once.
#   wine_ensure_prefix [desktop]
# With "desktop", the prefix's programs run on a Wine desktop of their own (a virtual
# screen that Wine manages itself): without a window manager on the X display, Wine
# would otherwise wait two seconds for every window it hides, the tray icon's among
# them.
wine_ensure_prefix() {
  local mode=${1:-}
  mkdir -p "$VANTOREL_WINE_DIR"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.vantorel-ready" ]; then
      rm -rf "$WINEPREFIX"
      if [ "$VANTOREL_WINE_TIER" = i386 ]; then
        # The prefix's 32-bit side: its system folder holds the builtin DLLs before
        # the prefix is built, so that 64-bit wineboot sets up both sides.
        mkdir -p "$WINEPREFIX/drive_c/windows/syswow64"
        cp -a "$wine_i386_dlls/." "$WINEPREFIX/drive_c/windows/syswow64/"
      fi
      "$(wine_tool_program)" wineboot --init >/dev/null 2>&1 || true
      wineserver -w
      touch "$WINEPREFIX/.vantorel-ready"
    fi
    # Wine's own fonts, "MS Sans Serif" among them, as Windows has its own: without
    # them Wine draws the forms' font with a wider stand-in, and captions that fit on
    # Windows would not fit here.
    if [ ! -f "$WINEPREFIX/.vantorel-fonts" ] && [ -d /usr/share/wine/fonts ]; then
      cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
      touch "$WINEPREFIX/.vantorel-fonts"
    fi
    if [ "$mode" = desktop ] && [ ! -f "$WINEPREFIX/.vantorel-desktop" ]; then
      "$(wine_tool_program)" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
        >/dev/null 2>&1 || true
      "$(wine_tool_program)" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default \
        /d 1024x768 /f >/dev/null 2>&1 || true
      wineserver -w
      touch "$WINEPREFIX/.vantorel-desktop"
    fi
  ) 9>"$VANTOREL_WINE_DIR/prefix.lock"
}

# Starts Xvfb on a free display; sets XVFB_PID and DISPLAY.
start_xvfb() {
  local fifo display
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/vantorel-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 30 display <"$fifo" || true
  rm -f "$fifo"
  if [ -z "${display:-}" ]; then
    echo "Xvfb did not start" >&2
    kill "$XVFB_PID" 2>/dev/null || true
    return 1
  fi
  export DISPLAY=":$display"
}
