#include "vcl/deferral_win.h"

namespace vantorel {

TDeferral Deferral;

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
  const std::function<void()> next = waiting_.TakeNext();
  if (Waiting()) SendFor();
  if (next) next();
}

void TDeferral::SendFor() {
  if (sent_ || !window_) return;
  sent_ = PostMessageW(window_, message_, 0, 0) != FALSE;
}

}  // namespace vantorel
