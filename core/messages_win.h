// The program's private messages, in one list so that no two share a number. It sits
// in the ground layer because every layer above posts or takes some of them: the
// worker's hand-overs here, the tray icon in vcl/, the main window in app/.
#pragma once

#include <windows.h>

namespace vantorel {

// Main window: status texts and an alarm report wait in the mailbox (core/status_win.h).
constexpr UINT kStatusTextMessage = WM_APP + 1;
// Tray window: the shell reports an event on the icon (vcl/tray_win.h).
constexpr UINT kTrayCallbackMessage = WM_APP + 2;
// Main window: one poll pass from the message loop (after a resume).
constexpr UINT kPollNowMessage = WM_APP + 3;
// Main window: the display library's gate tells of a call that began or ended
// (WatchDisplayLibrary).
constexpr UINT kLibraryWatchMessage = WM_APP + 4;
// Display window: the display's latest lines wait (core/display_mirror_win.h).
constexpr UINT kDisplayMirrorMessage = WM_APP + 5;
// Main window: runs what was put off while a DDE exchange ran (Deferral sends it).
constexpr UINT kRunDeferredMessage = WM_APP + 6;

}  // namespace vantorel
