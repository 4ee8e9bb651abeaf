#include "app/dll_search_win.h"

namespace vantorel {

TSetDllDirectory SetDllDirectoryCall = &SetDllDirectoryW;

bool KeepWorkingFolderOutOfDllSearch() {
  // The empty text, not a null pointer: a null one puts the working folder back.
  return SetDllDirectoryCall(L"") != FALSE;
}

}  // namespace vantorel
