# Sourced by the Wine scripts: the private prefix of a Windows build tree, and a
# virtual display when there is no screen.
#   VANTOREL_WINE_DIR      the tree's Wine folder (holds prefix/ and the session files)
#   VANTOREL_WINE_TIER     x86_64 (the default) or i386: the 32-bit build, run by the
#                          32-bit Wine under emulation inside tests/wine/wine32-enter
#   VANTOREL_WINE_SESSION  which of the tree's sessions: 0 (the default) runs in
#                          <dir>/prefix, n in a copy of it, <dir>/sessions/n/prefix, with
#                          a wineserver and display of its own, so that tests run side
#                          by side without meeting (DDE initiates reach every window of
#                          a session; mutexes and service names are per session)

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

# Selects session $1 of the tree: VANTOREL_WINE_SESSION_DIR (its prefix and files)
# and WINEPREFIX.
wine_use_session() {
  VANTOREL_WINE_SESSION=$1
  if [ "$VANTOREL_WINE_SESSION" = 0 ]; then
    VANTOREL_WINE_SESSION_DIR=$VANTOREL_WINE_DIR
  else
    VANTOREL_WINE_SESSION_DIR=$VANTOREL_WINE_DIR/sessions/$VANTOREL_WINE_SESSION
  fi
  export WINEPREFIX="$VANTOREL_WINE_SESSION_DIR/prefix"
}
wine_use_session "${VANTOREL_WINE_SESSION:-0}"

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
# from creating it at once. A session other than 0 gets a copy of session 0's prefix,
# made again when that one was made anew: copying takes a second or two, building
# one under emulation most of a minute.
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
    export WINEPREFIX="$VANTOREL_WINE_DIR/prefix"
    wine_build_prefix "$mode"
  ) 9>"$VANTOREL_WINE_DIR/prefix.lock"
  [ "$VANTOREL_WINE_SESSION" = 0 ] || wine_copy_prefix
}

# Session 0's prefix (WINEPREFIX), made as far as `mode` asks; under the tree's lock.
wine_build_prefix() {
  local mode=$1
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
}

# This session's copy of session 0's prefix. The copy records which making of that
# prefix it copied (the stamps' inodes and times), so that a prefix made anew, or
# given the desktop since, is copied again.
wine_copy_prefix() {
  local base="$VANTOREL_WINE_DIR/prefix" origin
  mkdir -p "$VANTOREL_WINE_SESSION_DIR"
  (
    flock 9
    # Shared: copies of several sessions go on at once, and none while session 0's
    # prefix is being made.
    flock -s 8
    origin=$(cd "$base" && stat -c '%n %i %Y' .vantorel-ready .vantorel-fonts \
      .vantorel-desktop 2>/dev/null || true)
    if [ "$(cat "$WINEPREFIX/.vantorel-origin" 2>/dev/null)" != "$origin" ]; then
      rm -rf "$WINEPREFIX" "$WINEPREFIX.part"
      wine_copy_tree "$base" "$WINEPREFIX.part"
      echo "$origin" >"$WINEPREFIX.part/.vantorel-origin"
      mv "$WINEPREFIX.part" "$WINEPREFIX"
    fi
  ) 8>"$VANTOREL_WINE_DIR/prefix.lock" 9>"$VANTOREL_WINE_SESSION_DIR/prefix.lock"
}

# Wine's system folders (its DLLs, a gigabyte in a prefix with both sides) are written
# only when a prefix is made or updated, never while tests run: a copy links to their
# files instead of holding them again. The rest, registry and user folders, is copied.
wine_shared_folders=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)

#   wine_copy_tree <prefix> <copy>
wine_copy_tree() {
  local from=$1 to=$2 folder excludes=()
  for folder in "${wine_shared_folders[@]}"; do excludes+=(--exclude="./$folder"); done
  mkdir -p "$to"
  tar -C "$from" "${excludes[@]}" -cf - . | tar -C "$to" -xpf -
  for folder in "${wine_shared_folders[@]}"; do
    [ -d "$from/$folder" ] || continue
    # A file system without hard links gets a whole copy.
    cp -al "$from/$folder" "$to/$folder" 2>/dev/null || {
      rm -rf "${to:?}/$folder"
      cp -a "$from/$folder" "$to/$folder"
    }
  done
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
