// Never run: a program that imports what Windows XP lacks, for the XP import check
// to reject: two functions that came with Vista, a DLL that XP does not have, and a
// subclass function that XP's comctl32 exports by name only in version 6 (which the
// builds of this probe ask for in their manifests, or not). Its one XP-era import
// (GetTickCount) must pass.
#include <windows.h>

#include <commctrl.h>
#include <dwmapi.h>

namespace {

LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char**) {
  if (argc > 100) {
    BOOL composition = FALSE;
    DwmIsCompositionEnabled(&composition);
    SetProcessDPIAware();
    SetWindowSubclass(GetDesktopWindow(), &Subclass, 1, 0);
    return static_cast<int>(GetTickCount64() + GetTickCount() + static_cast<unsigned>(composition));
  }
  return 0;
}
