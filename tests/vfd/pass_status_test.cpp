#include "vfd/pass_status.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/vfd/rotation_fixture.h"

namespace vantorel {
namespace {

using namespace test;

TEST(StatusTextsTest, PanelsFollowDisplayAndLink) {
  struct TCase {
    bool VfdUsable;
    bool Connected;
    const char* Panel0;
    const char* Panel1;
  };
  for (const TCase c : {TCase{true, true, "", ""}, TCase{false, true, "", "Cannot write to VFD"},
                        TCase{true, false, "No contact with T-Balancer", ""},
                        TCase{false, false, "No contact with T-Balancer", "Cannot write to VFD"}}) {
    const TStatusTexts texts = PassStatusTexts(c.VfdUsable, c.Connected);
    EXPECT_EQ(texts.Panel0, c.Panel0);
    EXPECT_EQ(texts.Panel1, c.Panel1);
  }
}

// What the pass tells the tray of the alarm: the override it laid, with the lower
// line as the display shows it (its first sixteen characters), while the link has
// contact; no contact otherwise, whatever code was read last.
TEST_F(RotationTest, TheAlarmReportIsTheOverrideThePassLaidWhileTheLinkHasContact) {
  using TKind = TAlarmReport::TKind;
  struct TCase {
    const char* code;
    bool connected;
    bool vfdUsable;
    TAlarmReport report;
  };
  const TCase cases[] = {
      {"0", true, true, {TKind::NoAlarm, "", ""}},
      {"18", true, true, {TKind::Alarm, "18", "Overheating"}},
      {"18", true, false, {TKind::Alarm, "18", "Overheating"}},
      {"18", false, true, {TKind::NoContact, "", ""}},
      {"18", false, false, {TKind::NoContact, "", ""}},
      {"0", false, true, {TKind::NoContact, "", ""}},
      {"123456789", true, true, {TKind::Alarm, "123456789", "Unknown, #123456"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.connected ? " connected" : " no contact") +
                 (c.vfdUsable ? "" : ", display not usable"));
    Write(kAlarmSlot, c.code);
    state_.Connected = c.connected;
    Pass(c.vfdUsable);
    EXPECT_EQ(PassAlarmReport(c.connected, rotation_), c.report);
  }
}

}  // namespace
}  // namespace vantorel
