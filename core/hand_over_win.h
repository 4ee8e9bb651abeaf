// Where a hand-over's notices go: a window of the program, told by a posted message
// of its own (core/messages_win.h) that a report waits.
#pragma once

#include <windows.h>

#include <atomic>

namespace vantorel {

class THandOverWindow {
 public:
  explicit constexpr THandOverWindow(UINT message) : message_(message) {}
  THandOverWindow(const THandOverWindow&) = delete;
  THandOverWindow& operator=(const THandOverWindow&) = delete;

  // The window's thread: the window that is told from now on; null while there is
  // none.
  void Set(HWND window) { window_ = window; }
  // Any thread: tells the window when the post said it `needed` telling. With no
  // window, or when the message cannot be posted, the hand-over's next post tries
  // again.
  template <typename THandOver>
  void Tell(bool needed, THandOver& handOver) const {
    if (needed && !Post()) handOver.NotifyFailed();
  }

 private:
  // False when there was no window to post to or posting failed.
  bool Post() const;

  std::atomic<HWND> window_{nullptr};
  const UINT message_;
};

}  // namespace vantorel
