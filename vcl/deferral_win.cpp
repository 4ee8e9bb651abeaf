#include "vcl/deferral_win.h"

namespace vantorel {

TDeferral Deferral;

namespace {

// How often what waits looks again whether the menu open on the thread has closed.
constexpr UINT kMenuCloseLookMs = 50;
constexpr DWORD kMenuLoops = GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE;

bool MenuOpen() {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & kMenuLoops) != 0;
}

UINT_PTR menuCloseTimer = 0;

void CALLBACK LookAgain(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  menuCloseTimer = 0;
  Deferral.CallEnded();
}

}  // namespace

void TDeferral::Attach(HWND window, UINT message) {
  window_ = window;
  message_ = message;
  sent_ = false;
}

void TDeferral::Detach() {
  window_ = nullptr;
  message_ = 0;
  busy_ = nullptr;
  sent_ = false;
  waiting_.Clear();
}

bool TDeferral::Run(const TDeferKey& key, std::function<void()> action) {
  // Behind what waits already, also when no call runs any more: the order stands.
  if (!Busy() && !Waiting()) {
    if (action) action();
    return true;
  }
  waiting_.Add(key, std::move(action));
  if (!Busy()) SendFor();
  return false;
}

void TDeferral::CallEnded() {
  if (Waiting() && !Busy()) SendFor();
}

void TDeferral::RunNext() {
  sent_ = false;
  // Windows' DDEML dispatches the message inside the next exchange as well: then the
  // end of that one sends for it again.
  if (Busy()) return;
  // A menu's loop runs (one that input given back opened): it dispatches this message,
  // and no second menu opens inside it. What waits runs once it has closed; held input
  // goes back at once, since it may be that menu's own.
  const TDeferKey* key = waiting_.NextKey();
  if (key && key->kind != kDeferHeldInput && MenuOpen()) {
    if (menuCloseTimer == 0) menuCloseTimer = SetTimer(nullptr, 0, kMenuCloseLookMs, &LookAgain);
    return;
  }
  const std::function<void()> next = waiting_.TakeNext();
  if (Waiting()) SendFor();
  if (next) next();
}

void TDeferral::SendForAgain() {
  MSG sent;
  if (!sent_ || !PeekMessageW(&sent, window_, message_, message_, PM_REMOVE)) return;
  sent_ = false;
  SendFor();
}

void TDeferral::SendFor() {
  if (sent_ || !window_) return;
  sent_ = PostMessageW(window_, message_, 0, 0) != FALSE;
}

}  // namespace vantorel
