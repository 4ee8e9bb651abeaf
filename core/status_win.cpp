/*
 * Posts go into one shared mailbox, and those that ask for a notice send the window a message
 * without the text.
 */
#include "core/status_win.h"

#include <atomic>
#include <utility>

namespace vantorel {
namespace {

TStatusMailbox mailbox;
std::atomic<HWND> statusWindow{nullptr};

void TellWindow() {
  HWND window = statusWindow.load();
  // What was posted stays pending; clearing the flag lets the next post retry.
  if (!window || !PostMessageW(window, kStatusTextMessage, 0, 0)) mailbox.NotifyFailed();
}

}  // namespace

void PostStatusText(int panel, std::string text) {
  if (mailbox.Post(panel, std::move(text))) TellWindow();
}

void PostAlarmReport(TAlarmReport report) {
  if (mailbox.PostAlarm(std::move(report))) TellWindow();
}

void SetStatusTextWindow(HWND window) { statusWindow = window; }

TStatusMailbox& StatusMailbox() { return mailbox; }

}  // namespace vantorel
