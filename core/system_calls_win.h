// The system functions that not every Windows the program runs on has, looked up by
// name at run time so that the program still loads where one is missing (the 32-bit
// program on Windows XP SP3). One list per DLL, each entry the function's name; its
// type comes from the SDK's declaration by decltype, which names the type only and
// makes no import. For each entry, T<name> is the function's type and Find<name>()
// the system's function, or null where the system lacks it: the caller checks.
//
// Each lookup is made once and kept, in storage that is constant-initialised; two
// lookups at once find the same answer. Both matter for GetTickCount64, which the
// thread runtime may ask for before any constructor of ours has run
// (core/tick_count_win.cpp).
#pragma once

#include <windows.h>

#include <shellapi.h>

// Vista and later: the 64-bit tick (core/tick_count_win.cpp).
#define VANTOREL_KERNEL32_CALLS(V) V(GetTickCount64)
// The message filter of a window (Windows 7 and later) and of the process (Vista and
// later), for an elevated program (vcl/message_filter_win.cpp).
#define VANTOREL_USER32_CALLS(V) \
  V(ChangeWindowMessageFilterEx) \
  V(ChangeWindowMessageFilter)
// Windows 7 and later: where the shell shows the tray icon (vcl/tray_win.cpp).
#define VANTOREL_SHELL32_CALLS(V) V(Shell_NotifyIconGetRect)

namespace vantorel {

#define VANTOREL_DECLARE_SYSTEM_CALL(name) \
  using T##name = decltype(&::name);       \
  T##name Find##name();
VANTOREL_KERNEL32_CALLS(VANTOREL_DECLARE_SYSTEM_CALL)
VANTOREL_USER32_CALLS(VANTOREL_DECLARE_SYSTEM_CALL)
VANTOREL_SHELL32_CALLS(VANTOREL_DECLARE_SYSTEM_CALL)
#undef VANTOREL_DECLARE_SYSTEM_CALL

}  // namespace vantorel
