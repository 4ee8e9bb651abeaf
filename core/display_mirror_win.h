// The display's lines carried to the on-screen display window's thread. The worker
// calls PostDisplayMirror from its own thread; the window, once it exists, receives
// kDisplayMirrorMessage and takes the latest lines.
#pragma once

#include <windows.h>

#include <string>

#include "core/display_mirror.h"
#include "core/messages_win.h"

namespace vantorel {

// Any thread: the lines just written (or that a working display would show) and the
// reason the display could not take them, empty when it did.
void PostDisplayMirror(std::string line1, std::string line2, std::string reason);

// User-interface thread: where the lines go (null while there is no window), closing
// the way while the display is taken down and opening it again.
void SetDisplayMirrorWindow(HWND window);
void CloseDisplayMirror();
void ReopenDisplayMirror();
TDisplayMirror& DisplayMirror();

}  // namespace vantorel
