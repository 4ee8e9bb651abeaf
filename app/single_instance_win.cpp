#include "app/single_instance_win.h"

#include "app/Unit1.h"
#include "vcl/forms_win.h"
#include "vcl/message_filter_win.h"

namespace vantorel {
namespace {

// In the session's own namespace: another user's Vantorel in another session is no
// second instance.
constexpr wchar_t kMutexName[] = L"Local\\Vantorel.SingleInstance";
constexpr wchar_t kBringUpMessageName[] = L"Vantorel.BringUp";
constexpr DWORD kLookAgainMs = 50;

// A main window of this program: other programs' forms may have the same class name,
// but not the property that our forms carry.
HWND FindFirstInstanceWindow() {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kMainWindowClass, nullptr)) != nullptr) {
    if (IsFormWindow(window)) return window;
  }
  return nullptr;
}

}  // namespace

TSingleInstance::TSingleInstance() {
  mutex_.Reset(CreateMutexW(nullptr, FALSE, kMutexName));
  const DWORD error = GetLastError();
  // A mutex whose security shuts this process out exists all the same: the first
  // copy runs elevated, or as another user in this session.
  const bool taken = mutex_ ? error == ERROR_ALREADY_EXISTS : error == ERROR_ACCESS_DENIED;
  first_ = !taken;
}

UINT BringUpMessage() {
  static const UINT message = RegisterWindowMessageW(kBringUpMessageName);
  return message;
}

void AcceptBringUp(HWND mainWindow) {
  AllowMessageFromLowerIntegrity(mainWindow, BringUpMessage());
}

bool BringUpFirstInstance(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  HWND window = FindFirstInstanceWindow();
  while (!window && GetTickCount() - start < timeoutMs) {
    Sleep(kLookAgainMs);
    window = FindFirstInstanceWindow();
  }
  if (!window) return false;
  // The user started this process, so it may hand the foreground on; the first
  // instance could not take it by itself.
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  AllowSetForegroundWindow(processId);
  // Posted, not sent: a first instance that hangs cannot hold this one.
  return PostMessageW(window, BringUpMessage(), 0, 0) != FALSE;
}

}  // namespace vantorel
