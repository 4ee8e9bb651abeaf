// One Vantorel per session: two copies would fight over one display (each blanks it at
// its own close) and one DDE server, and show two tray icons. A second start brings
// the first one's main window up, as a double-click on its tray icon would, and ends.
#pragma once

#include <windows.h>

#include "vcl/thread_win.h"

namespace vantorel {

// How long a second start looks for the first one's main window: the first may still
// be starting, or be hanging or gone with its mutex not yet released.
constexpr DWORD kFirstInstanceWaitMs = 1000;

// The session's mutex of the program, created before anything else.
class TSingleInstance {
 public:
  TSingleInstance();
  // This process is the session's first (or the mutex could not be made at all: then
  // it runs all the same, as a second copy is better than none).
  bool First() const { return first_; }
  // Lets the next start be the session's first: at the end, as soon as the windows
  // are gone and before anything that might block.
  void Release() { mutex_.Reset(); }

 private:
  THandle mutex_;
  bool first_ = true;
};

// The message that asks the first instance's main window to come up.
UINT BringUpMessage();
// Lets the bring-up message reach the main window also when the first instance runs
// elevated and the second does not.
void AcceptBringUp(HWND mainWindow);

// A second start: looks for the first instance's main window by its class for at most
// `timeoutMs` and asks it to come up, letting it take the foreground. False when no
// such window was found in time.
bool BringUpFirstInstance(DWORD timeoutMs);

}  // namespace vantorel
