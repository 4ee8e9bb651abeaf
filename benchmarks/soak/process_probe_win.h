// What another process of the session holds, read from outside: its private bytes,
// its handles, its USER and GDI objects. Where Wine answers a query with nothing, the
// figure is counted another way, and the sample says so.
#pragma once

#include <windows.h>

namespace vantorel::soak {

struct TProcessSample {
  double privateKb = 0;
  double handles = 0;
  double userObjects = 0;
  double gdiObjects = 0;
  // How the figures were found: false where the system's own count was used.
  bool handlesProbed = false;         // each handle value tried (Wine 8 counts none)
  bool userCountedAsWindows = false;  // the process's windows (Wine has no GetGuiResources)
  bool gdiFromTable = false;          // counted in the process's GDI handle table (Wine)
  bool gdiUnknown = false;            // no way to count them from outside
};

// Samples the process; false when it cannot be opened (it has ended).
bool SampleProcess(DWORD processId, TProcessSample& sample);

}  // namespace vantorel::soak
