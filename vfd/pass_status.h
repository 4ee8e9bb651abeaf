// What a pass reports besides its screen: the two status-bar panels' texts and the
// tray's alarm, both by the pass's one verdict on the link.
#pragma once

#include <string>

#include "core/status_mailbox.h"

namespace vantorel {

class TDisplayRotation;

constexpr char kCannotWriteToVfd[] = "Cannot write to VFD";
constexpr char kNoContactStatus[] = "No contact with T-Balancer";

// The two status-bar panels after a pass; empty texts clear a panel.
struct TStatusTexts {
  std::string Panel0;  // the T-Balancer link
  std::string Panel1;  // the display
};
TStatusTexts PassStatusTexts(bool vfdUsable, bool connected);

// What the pass showed of the alarm, for the tray icon: no contact when the pass
// found none (the same reading as the status texts'), else the alarm whose override
// the rotation laid, with its lower line cut to the display's columns, or none.
TAlarmReport PassAlarmReport(bool connected, const TDisplayRotation& rotation);

}  // namespace vantorel
