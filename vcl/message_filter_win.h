// Registered messages that must reach a program that runs elevated. From Vista on,
// Windows drops messages that a process of lower integrity (Explorer, an ordinary
// start of this program) sends to an elevated one, unless the window lets them in.
// Windows 7 lets a window do so for itself (ChangeWindowMessageFilterEx), Vista only
// for the whole process (ChangeWindowMessageFilter), and XP filters nothing; the
// functions come from the table of those looked up at run time, since XP has neither.
#pragma once

#include <windows.h>

#include "core/system_calls_win.h"

namespace vantorel {

// Lets `message` from processes of lower integrity reach `window`: with the Windows 7
// function where there is one, else with the Vista one; on XP there is nothing to do.
// False when the system refused.
bool AllowMessageFromLowerIntegrity(HWND window, UINT message);

// How the filter functions are found (null where the system has none); a test may
// hand out its own, or none.
struct TMessageFilterSeams {
  TChangeWindowMessageFilterEx (*FindFilterEx)();
  TChangeWindowMessageFilter (*FindFilter)();
};
extern TMessageFilterSeams MessageFilterSeams;

}  // namespace vantorel
