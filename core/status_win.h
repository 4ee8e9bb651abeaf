// The status-bar texts of the display worker, carried to the main window's thread.
// The worker calls PostStatusText from its own thread; the main window receives
// kStatusTextMessage and sets the pending texts on its bar.
#pragma once

#include <windows.h>

#include <string>

#include "core/messages_win.h"
#include "core/status_mailbox.h"

namespace vantorel {

// Any thread: queue the text for the panel and tell the window.
void PostStatusText(int panel, std::string text);
// Any thread: queue what the pass showed of the alarm and tell the window, by the
// same message.
void PostAlarmReport(TAlarmReport report);

// User-interface thread: where the texts go, and closing the way at shutdown.
void SetStatusTextWindow(HWND window);
TStatusMailbox& StatusMailbox();

}  // namespace vantorel
