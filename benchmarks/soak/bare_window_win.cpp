// The baseline beside the program: a window with a 2-second timer and a message loop,
// nothing else. What it grows by in the same Wine session is what the session itself
// costs a window program (the chaos soak), and how long it takes to end is what the
// system takes to end a window program (the display benchmark's close cases).
//   soak_bare_window.exe [--show] [--tray] [--leave]
// Hidden unless --show; with --tray it has a notification-area icon. On WM_CLOSE the
// loop ends, the icon is deleted, then the window is destroyed; with --leave it is
// left to the end of the process, as Vantorel leaves its windows.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace {

constexpr wchar_t kClassName[] = L"VantorelSoakBareWindow";
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 2000;
constexpr UINT kIconId = 1;
constexpr UINT kIconMessage = WM_APP + 1;
constexpr wchar_t kShowOption[] = L"--show";
constexpr wchar_t kTrayOption[] = L"--tray";
constexpr wchar_t kLeaveOption[] = L"--leave";

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      return 0;
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool HasOption(const wchar_t* commandLine, const wchar_t* option) {
  return std::wcsstr(commandLine, option) != nullptr;
}

NOTIFYICONDATAW IconData(HWND window) {
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof(icon);
  icon.hWnd = window;
  icon.uID = kIconId;
  icon.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
  icon.uCallbackMessage = kIconMessage;
  icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  std::wcsncpy(icon.szTip, L"bare window", sizeof(icon.szTip) / sizeof(icon.szTip[0]) - 1);
  return icon;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassW(&windowClass)) return 1;
  HWND window = CreateWindowExW(0, kClassName, L"bare window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return 1;
  NOTIFYICONDATAW icon = IconData(window);
  const bool tray = HasOption(commandLine, kTrayOption) && Shell_NotifyIconW(NIM_ADD, &icon);
  if (HasOption(commandLine, kShowOption)) ShowWindow(window, SW_SHOW);
  SetTimer(window, kTimerId, kTimerMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (tray) Shell_NotifyIconW(NIM_DELETE, &icon);
  if (!HasOption(commandLine, kLeaveOption)) DestroyWindow(window);
  return 0;
}
