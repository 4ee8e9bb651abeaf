#include "app/tray_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel {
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

// Once per alarm: a standing code raises nothing more, a "0" ends it, another code
// raises at once; no contact neither raises nor ends the standing one.
TEST(AlarmNotices, RaiseOncePerAlarmThroughASequenceOfReports) {
  struct TStep {
    TAlarmReport report;
    std::optional<std::string> raised;
  };
  const std::vector<TStep> steps = {
      {Code("0"), std::nullopt},  {Code("18"), "Overheating"}, {Code("18"), std::nullopt},
      {Code("0"), std::nullopt},  {Code("18"), "Overheating"}, {Code("12"), "Flow error"},
      {kNoContact, std::nullopt}, {Code("12"), std::nullopt},
  };
  TAlarmNotices notices;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i + 1));
    EXPECT_EQ(notices.Report(steps[i].report), steps[i].raised);
  }
}

TEST(AlarmNotices, CodesAreToldApartByTheCodeNotByTheirText) {
  // 19 and 20 both read "Shutdown init'ed": still two alarms.
  TAlarmNotices notices;
  EXPECT_EQ(notices.Report({TAlarmReport::TKind::Alarm, "19", "Shutdown init'ed"}),
            "Shutdown init'ed");
  EXPECT_EQ(notices.Report({TAlarmReport::TKind::Alarm, "20", "Shutdown init'ed"}),
            "Shutdown init'ed");
  // The first report after start-up raises a standing alarm, also after no contact.
  TAlarmNotices fresh;
  EXPECT_EQ(fresh.Report(kNoContact), std::nullopt);
  EXPECT_EQ(fresh.Report(Code("12")), "Flow error");
}

// The tip follows the status panels and the latest report: an alarm stands in it only
// while the pass showed it with contact.
TEST(TrayStatus, TheTipFollowsThePanelsAndTheLatestReport) {
  TTrayStatus status;
  EXPECT_EQ(status.Tip(), "Vantorel");
  EXPECT_EQ(status.SetAlarm(Code("18")), "Overheating");
  status.SetStatusText(kDisplayStatusPanel, "Cannot write to VFD");
  EXPECT_EQ(status.Tip(), "Vantorel\nHardware error: Overheating\nCannot write to VFD");
  EXPECT_EQ(status.SetAlarm(kNoContact), std::nullopt);
  status.SetStatusText(kLinkStatusPanel, "No contact with T-Balancer");
  EXPECT_EQ(status.Tip(), "Vantorel\nNo contact with T-Balancer\nCannot write to VFD");
  EXPECT_EQ(status.SetAlarm(Code("18")), std::nullopt);
  status.SetStatusText(kLinkStatusPanel, "");
  status.SetStatusText(kDisplayStatusPanel, "");
  EXPECT_EQ(status.Tip(), "Vantorel\nHardware error: Overheating");
  EXPECT_EQ(status.SetAlarm(Code("0")), std::nullopt);
  EXPECT_EQ(status.Tip(), "Vantorel");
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
