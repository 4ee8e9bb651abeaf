// memory_libraries.exe: a bare window program with the program's manifest that loads
// the libraries Vantorel imports, one at a time as the memory benchmark asks
// (kProgramLibraries in memory_probe_win.h), so that the benchmark can tell what each
// holds once loaded. Imports nothing beyond a bare window program. Ends on WM_CLOSE.
#include <windows.h>

#include "benchmarks/memory/memory_probe_win.h"

namespace vantorel::memory {
namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 2000;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kAddPieceMessage: {
      // Pieces count from 1; each library stays loaded until the process ends.
      const auto index = static_cast<int>(wParam) - 1;
      if (index < 0 || index >= kProgramLibraryCount) return 0;
      return LoadLibraryW(kProgramLibraries[index]) != nullptr ? 1 : 0;
    }
    case WM_TIMER:
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace
}  // namespace vantorel::memory

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace vantorel::memory;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kLibrariesWindowClass;
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowExW(0, kLibrariesWindowClass, L"memory libraries", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return 1;
  SetTimer(window, kTimerId, kTimerMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
