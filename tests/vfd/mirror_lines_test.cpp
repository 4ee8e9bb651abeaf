#include "vfd/mirror_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tbalancer/item_table.h"
#include "vfd/rotation.h"

namespace vantorel {
namespace {

// A pass's lines as the display window gets them: what a working display would show,
// whether or not this one could be written.
TEST(MirroredLinesTest, ShowWhatAWorkingDisplayWouldShow) {
  struct TCase {
    const char* name;
    bool vfdUsable;
    bool connected;
    const char* alarmCode;
    TScreenLines expected;
  };
  const std::string unit = std::string(" ") + static_cast<char>(0xB0) + "C";
  const TCase cases[] = {
      {"working", true, true, "0", {"Water in", "45.5" + unit}},
      {"dark display", false, true, "0", {"Water in", "45.5" + unit}},
      {"lost link", true, false, "0", {kNoContactLine1, kNoContactLine2}},
      // The pass itself leaves the override out here; the window shows it.
      {"dark display and lost link", false, false, "0", {kNoContactLine1, kNoContactLine2}},
      {"alarm on a dark display", false, true, "18", {kHardwareError, "Overheating"}},
      // No contact is laid over the alarm, as on a working display.
      {"alarm, dark display, lost link", false, false, "18", {kNoContactLine1, kNoContactLine2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr std::uint64_t kNowMs = 1000;
    TSharedState state;
    state.DisplayItem[0] = true;
    state.ItemValues.Write(kSensorNameSlot, "Water in", kNowMs);
    state.ItemValues.Write(kTemperatureSlot, "45.5", kNowMs);
    state.ItemValues.Write(kAlarmSlot, c.alarmCode, kNowMs);
    state.Connected = c.connected;
    TDisplayRotation rotation;
    rotation.PrepareTexts(state, kNowMs);
    rotation.FinishTexts(c.vfdUsable, state, kNowMs);
    const TScreenLines shown = MirroredLines(rotation.Lines(), c.vfdUsable, rotation.Contact());
    EXPECT_EQ(shown.Line1, c.expected.Line1);
    EXPECT_EQ(shown.Line2, c.expected.Line2);
    // What the display was sent, or would have been, stays the pass's own.
    if (c.vfdUsable) {
      EXPECT_EQ(shown.Line1, rotation.Lines().Line1);
    }
  }
}

}  // namespace
}  // namespace vantorel
