// What the tray icon tells of the program's state while the window is hidden: the
// tooltip's text from the troubles of the display worker's last pass, and when a
// hardware alarm raises a notification. Texts are Windows-1252 bytes, as the
// display's.
#pragma once

#include <optional>
#include <string>

#include "core/status_mailbox.h"

namespace vantorel {

constexpr char kTrayTipTitle[] = "Vantorel";
constexpr char kTrayTipHardwareError[] = "Hardware error: ";
constexpr char kTrayTipLineBreak[] = "\n";
// The notification's title, as the display's upper line says it.
constexpr char kAlarmNoticeTitle[] = "Hardware error:";

struct TTrayTroubles {
  std::optional<std::string> AlarmLine;  // the alarm's lower line while one stands
  bool NoContact = false;
  bool CannotWrite = false;
  // A display call has not come back for a while: the display cannot be written,
  // whatever the worker's last pass said, until it does.
  bool LibraryStuck = false;
};

// "Vantorel", and one line for each trouble: the alarm, the link, the display.
std::string TrayTip(const TTrayTroubles& troubles);

// What a pass's report does to the alarm's notification.
struct TAlarmNotice {
  enum class TAction { None, Raise, Remove };
  TAction Action = TAction::None;
  std::string Text;  // Raise: the notification's text
  bool operator==(const TAlarmNotice& other) const {
    return Action == other.Action && Text == other.Text;
  }
};

// Once per alarm: a code raises a notification when it differs from the one that
// stands; "no alarm" ends the standing one, which removes its notification (Windows
// 10 and 11 would keep it in the Action Center), so that the same code raises again
// later. No contact neither raises nor ends one: the code last read is not current,
// and the fan controller's software closing is no hardware alarm.
class TAlarmNotices {
 public:
  TAlarmNotice Report(const TAlarmReport& report);

 private:
  std::optional<std::string> standing_;
};

// The troubles as the passes report them, and the notifications they raise.
class TTrayStatus {
 public:
  // The latest text of a status panel; an empty text means no trouble there.
  void SetStatusText(int panel, const std::string& text);
  // A pass's alarm report, and what it does to the notification. The alarm's line
  // shows in the tip and the notification as the display shows its bytes.
  TAlarmNotice SetAlarm(const TAlarmReport& report);
  void SetLibraryStuck(bool stuck) { troubles_.LibraryStuck = stuck; }
  // The display cannot be written, by the last pass or by a call that hangs.
  bool CannotWrite() const { return troubles_.CannotWrite || troubles_.LibraryStuck; }
  std::string Tip() const { return TrayTip(troubles_); }

 private:
  TTrayTroubles troubles_;
  TAlarmNotices notices_;
};

}  // namespace vantorel
