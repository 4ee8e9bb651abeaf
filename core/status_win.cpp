/*
 * Joins the one mailbox to the window notice that announces its contents.
 */
#include "core/status_win.h"

#include <utility>

#include "core/hand_over_win.h"

namespace vantorel {
namespace {

TStatusMailbox mailbox;
THandOverWindow statusWindow{kStatusTextMessage};

}  // namespace

void PostStatusText(int panel, std::string text) {
  // Post runs as Tell's argument, so the text is queued before the window hears of it.
  statusWindow.Tell(mailbox.Post(panel, std::move(text)), mailbox);
}

void PostAlarmReport(TAlarmReport report) {
  statusWindow.Tell(mailbox.PostAlarm(std::move(report)), mailbox);
}

void SetStatusTextWindow(HWND window) { statusWindow.Set(window); }

TStatusMailbox& StatusMailbox() { return mailbox; }

}  // namespace vantorel
