// Never run: a program that imports what Windows XP lacks, for the XP import check
// to reject: two functions that came with Vista and a DLL that XP does not have. Its
// one XP-era import (GetTickCount) must pass.
#include <windows.h>

#include <dwmapi.h>

int main(int argc, char**) {
  if (argc > 100) {
    BOOL composition = FALSE;
    DwmIsCompositionEnabled(&composition);
    SetProcessDPIAware();
    return static_cast<int>(GetTickCount64() + GetTickCount() + static_cast<unsigned>(composition));
  }
  return 0;
}
