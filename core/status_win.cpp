#include "core/status_win.h"

#include <atomic>
#include <utility>

namespace vantorel {
namespace {

TStatusMailbox mailbox;
std::atomic<HWND> statusWindow{nullptr};

}  // namespace

void PostStatusText(int panel, std::string text) {
  if (!mailbox.Post(panel, std::move(text))) return;
  HWND window = statusWindow.load();
  if (!window || !PostMessageW(window, kStatusTextMessage, 0, 0)) mailbox.NotifyFailed();
}

void SetStatusTextWindow(HWND window) { statusWindow = window; }

TStatusMailbox& StatusMailbox() { return mailbox; }

}  // namespace vantorel
