#include "app/dll_search_win.h"

namespace vantorel {

TDllSearchSeams DllSearchSeams = {&SetDllDirectoryW};

bool KeepWorkingFolderOutOfDllSearch() {
  // The empty text, not a null pointer: a null one puts the working folder back.
  return DllSearchSeams.SetDllDirectoryCall(L"") != FALSE;
}

}  // namespace vantorel
