#include "app/tray_status.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vantorel {

// Named in the test's messages by what it does.
void PrintTo(const TAlarmNotice& notice, std::ostream* out) {
  switch (notice.Action) {
    case TAlarmNotice::TAction::None:
      *out << "nothing";
      break;
    case TAlarmNotice::TAction::Raise:
      *out << "raise \"" << notice.Text << "\"";
      break;
    case TAlarmNotice::TAction::Remove:
      *out << "remove";
      break;
  }
}

namespace {

TEST(TrayTip, EveryCombinationOfTheThreeTroublesInItsOrder) {
  struct TCase {
    bool alarm;
    bool noContact;
    bool cannotWrite;
    const char* tip;
  };
  const TCase cases[] = {
      {false, false, false, "Vantorel"},
      {true, false, false, "Vantorel\nHardware error: Overheating"},
      {false, true, false, "Vantorel\nNo contact with T-Balancer"},
      {false, false, true, "Vantorel\nCannot write to VFD"},
      {true, true, false, "Vantorel\nHardware error: Overheating\nNo contact with T-Balancer"},
      {true, false, true, "Vantorel\nHardware error: Overheating\nCannot write to VFD"},
      {false, true, true, "Vantorel\nNo contact with T-Balancer\nCannot write to VFD"},
      {true, true, true,
       "Vantorel\nHardware error: Overheating\nNo contact with T-Balancer\nCannot write to VFD"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.tip);
    TTrayTroubles troubles;
    if (c.alarm) troubles.AlarmLine = "Overheating";
    troubles.NoContact = c.noContact;
    troubles.CannotWrite = c.cannotWrite;
    EXPECT_EQ(TrayTip(troubles), c.tip);
  }
}

TAlarmReport Code(const std::string& code) {
  if (code == "0") return {TAlarmReport::TKind::NoAlarm, {}, {}};
  return {TAlarmReport::TKind::Alarm, code, code == "18" ? "Overheating" : "Flow error"};
}
const TAlarmReport kNoContact{TAlarmReport::TKind::NoContact, {}, {}};

const TAlarmNotice kNothing{};
const TAlarmNotice kRemove{TAlarmNotice::TAction::Remove, {}};
TAlarmNotice Raise(const std::string& text) { return {TAlarmNotice::TAction::Raise, text}; }

// Once per alarm: a standing code raises nothing more, a "0" ends it and removes its
// notification, once; another code raises at once; no contact neither raises nor ends
// the standing one, and a "0" with no notification standing removes nothing.
TEST(AlarmNotices, RaiseAndRemoveOncePerAlarmThroughASequenceOfReports) {
  struct TStep {
    TAlarmReport report;
    TAlarmNotice notice;
  };
  const std::vector<TStep> steps = {
      {Code("0"), kNothing},
      {Code("18"), Raise("Overheating")},
      {Code("18"), kNothing},
      {Code("0"), kRemove},
      {Code("0"), kNothing},
      {Code("18"), Raise("Overheating")},
      {Code("12"), Raise("Flow error")},
      {kNoContact, kNothing},
      {Code("12"), kNothing},
      {kNoContact, kNothing},
      {Code("0"), kRemove},
      {kNoContact, kNothing},
      {Code("0"), kNothing},
  };
  TAlarmNotices notices;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i + 1));
    EXPECT_EQ(notices.Report(steps[i].report), steps[i].notice);
  }
}

TEST(AlarmNotices, CodesAreToldApartByTheCodeNotByTheirText) {
  // 19 and 20 both read "Shutdown init'ed": still two alarms.
  TAlarmNotices notices;
  EXPECT_EQ(notices.Report({TAlarmReport::TKind::Alarm, "19", "Shutdown init'ed"}),
            Raise("Shutdown init'ed"));
  EXPECT_EQ(notices.Report({TAlarmReport::TKind::Alarm, "20", "Shutdown init'ed"}),
            Raise("Shutdown init'ed"));
  // The first report after start-up raises a standing alarm, also after no contact.
  TAlarmNotices fresh;
  EXPECT_EQ(fresh.Report(kNoContact), kNothing);
  EXPECT_EQ(fresh.Report(Code("12")), Raise("Flow error"));
}

// The tip follows the status panels and the latest report: an alarm stands in it only
// while the pass showed it with contact.
TEST(TrayStatus, TheTipFollowsThePanelsAndTheLatestReport) {
  TTrayStatus status;
  EXPECT_EQ(status.Tip(), "Vantorel");
  EXPECT_EQ(status.SetAlarm(Code("18")), Raise("Overheating"));
  status.SetStatusText(kDisplayStatusPanel, "Cannot write to VFD");
  EXPECT_EQ(status.Tip(), "Vantorel\nHardware error: Overheating\nCannot write to VFD");
  EXPECT_EQ(status.SetAlarm(kNoContact), kNothing);
  status.SetStatusText(kLinkStatusPanel, "No contact with T-Balancer");
  EXPECT_EQ(status.Tip(), "Vantorel\nNo contact with T-Balancer\nCannot write to VFD");
  EXPECT_EQ(status.SetAlarm(Code("18")), kNothing);
  status.SetStatusText(kLinkStatusPanel, "");
  status.SetStatusText(kDisplayStatusPanel, "");
  EXPECT_EQ(status.Tip(), "Vantorel\nHardware error: Overheating");
  EXPECT_EQ(status.SetAlarm(Code("0")), kRemove);
  EXPECT_EQ(status.Tip(), "Vantorel");
}

// A code's bytes reach the tip and the notification as the display shows them: a
// blank for each byte without a glyph, the text ending at a zero byte; the line
// breaks of the tip are its own.
TEST(TrayStatus, AnAlarmLinesBytesShowAsOnTheDisplay) {
  struct TCase {
    const char* name;
    std::string line;
    std::string shown;
  };
  const TCase cases[] = {
      {"a line feed", "Unknown, #7\nNo c", "Unknown, #7 No c"},
      {"a carriage return and a tab", "Unknown, #\r\t1", "Unknown, #  1"},
      {"other control bytes, DEL, an undefined byte", "Unknown, #\x01\x1B\x7F\x81",
       "Unknown, #    "},
      {"a zero byte ends it",
       std::string("Unknown, #1\0"
                   "2",
                   13),
       "Unknown, #1"},
      {"bytes with a glyph stay", "Unknown, #\xB0\x80\xE9", "Unknown, #\xB0\x80\xE9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTrayStatus status;
    const TAlarmNotice notice = status.SetAlarm({TAlarmReport::TKind::Alarm, "x", c.line});
    EXPECT_EQ(notice, Raise(c.shown));
    EXPECT_EQ(status.Tip(), "Vantorel\nHardware error: " + c.shown);
  }
}

// A display call that hangs names the display's trouble whatever the passes said last;
// once it has come back, what they said stands again.
TEST(TrayStatus, ACallThatHangsNamesTheDisplayUntilItReturns) {
  struct TCase {
    const char* label;
    const char* displayPanel;  // the worker's last word on the display
    std::string tipWhileStuck;
    std::string tipAfter;
  };
  const TCase cases[] = {
      {"the display worked", "", "Vantorel\nCannot write to VFD", "Vantorel"},
      {"the display could not be written", "Cannot write to VFD", "Vantorel\nCannot write to VFD",
       "Vantorel\nCannot write to VFD"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TTrayStatus status;
    status.SetAlarm(Code("0"));
    status.SetStatusText(kDisplayStatusPanel, c.displayPanel);
    status.SetLibraryStuck(true);
    EXPECT_TRUE(status.CannotWrite());
    EXPECT_EQ(status.Tip(), c.tipWhileStuck);
    status.SetLibraryStuck(false);
    EXPECT_EQ(status.CannotWrite(), !std::string(c.displayPanel).empty());
    EXPECT_EQ(status.Tip(), c.tipAfter);
  }
}

}  // namespace

}  // namespace vantorel
