// The working folder out of the search for DLLs. Whoever starts the program chooses
// that folder (a shortcut, a double-click on a file in a download folder), and a DLL
// planted there would be loaded into the program: the display library's own DLLs, or
// a system DLL that Windows looks for there before it looks along PATH.
#pragma once

#include <windows.h>

namespace vantorel {

// Takes the working folder out of the search for every DLL that the process loads
// from now on (SetDllDirectoryW with the empty text; exported since XP SP1). False
// when the system refused.
bool KeepWorkingFolderOutOfDllSearch();

// How the search is set; a test may record the call instead.
using TSetDllDirectory = BOOL(WINAPI*)(LPCWSTR);
struct TDllSearchSeams {
  TSetDllDirectory SetDllDirectoryCall;
};
extern TDllSearchSeams DllSearchSeams;

}  // namespace vantorel
