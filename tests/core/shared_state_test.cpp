#include "core/shared_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

TEST(SharedState, StartsWithItsInitialValues) {
  TSharedState state;
  EXPECT_FALSE(state.Connected);
  EXPECT_FALSE(state.ShowSplash);
  EXPECT_EQ(state.DisplayDelay, 0);
  for (const auto& flag : state.DisplayItem) EXPECT_FALSE(flag);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    EXPECT_EQ(state.ItemNames[slot], "");
    EXPECT_EQ(state.ItemValues.Read(slot), "");
  }
  for (const auto& mode : state.ModeNames) EXPECT_EQ(mode, "");
  EXPECT_TRUE(state.WorkThread.expired());
}

TEST(SharedState, ResetRestoresTheInitialValues) {
  TSharedState state;
  state.Connected = true;
  state.DisplayDelay = 7;
  state.DisplayItem[19] = true;
  state.ItemNames[5] = "temp(0)";
  state.ItemValues.Write(5, "45.5", 1000);
  state.ItemValues.WriteNoData(5, "0.0");
  state.ModeNames[0] = "MBM";
  state.Reset();
  EXPECT_FALSE(state.Connected);
  EXPECT_EQ(state.DisplayDelay, 0);
  EXPECT_FALSE(state.DisplayItem[19]);
  EXPECT_EQ(state.ItemNames[5], "");
  EXPECT_EQ(state.ItemValues.Read(5), "");
  EXPECT_EQ(state.ItemValues.ReadAt(5, 1000), "") << "the no-data text is reset too";
  EXPECT_FALSE(state.ItemValues.CurrentAt(5, 1000)) << "the answer's time is reset too";
  EXPECT_EQ(state.ModeNames[0], "");
}

constexpr std::uint64_t kAnsweredAt = 100000;

struct TAgeCase {
  const char* Label;
  bool Answered;
  std::uint64_t ReadAt;
  bool Current;
};

// A value stands for what the server reports for kValueLifetimeMs after its answer;
// after that, and before any answer, the slot gives its no-data text.
TEST(SharedState, AValueIsShownWhileCurrentAndItsNoDataTextAfterwards) {
  const std::vector<TAgeCase> cases = {
      {"at the answer", true, kAnsweredAt, true},
      {"one second old", true, kAnsweredAt + 1000, true},
      {"exactly the lifetime old", true, kAnsweredAt + kValueLifetimeMs, true},
      {"a millisecond older", true, kAnsweredAt + kValueLifetimeMs + 1, false},
      {"an hour old", true, kAnsweredAt + 3600 * 1000, false},
      {"a reader's tick taken just before the answer came", true, kAnsweredAt - 5, true},
      {"never answered", false, kAnsweredAt, false},
  };
  for (const TAgeCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TItemValues values;
    values.WriteNoData(8, "0.0");
    if (c.Answered) values.Write(8, "45.5", kAnsweredAt);
    EXPECT_EQ(values.CurrentAt(8, c.ReadAt), c.Current);
    EXPECT_EQ(values.ReadAt(8, c.ReadAt), c.Current ? "45.5" : "0.0");
    EXPECT_EQ(values.Read(8), c.Answered ? "45.5" : "") << "the last answer, however old";
  }
}

TEST(SharedState, ANewAnswerMakesAValueCurrentAgainAndTheNoDataTextLeavesItAlone) {
  TItemValues values;
  values.Write(8, "45.5", kAnsweredAt);
  values.WriteNoData(8, "0,0");  // a later pass with another decimal separator
  const std::uint64_t later = kAnsweredAt + kValueLifetimeMs + 1;
  EXPECT_EQ(values.ReadAt(8, kAnsweredAt), "45.5");
  EXPECT_EQ(values.ReadAt(8, later), "0,0");
  values.Write(8, "46.0", later);
  EXPECT_EQ(values.ReadAt(8, later + kValueLifetimeMs), "46.0");
  EXPECT_EQ(values.ReadAt(9, later), "") << "another slot is untouched";
}

// A slot is read whole while the poll replaces it, never a mix of two texts.
TEST(SharedState, SlotTextsAreReadWholeWhileReplaced) {
  TSharedState state;
  const std::string shortText = "45.5";
  const std::string longText(1000, 'L');
  std::atomic<bool> done{false};
  std::thread poll([&] {
    for (int i = 0; i < 50000; ++i) {
      state.ItemValues.Write(8, i % 2 ? longText : shortText, static_cast<std::uint64_t>(i));
      state.ItemValues.WriteNoData(8, i % 2 ? shortText : longText);
    }
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    const std::string text = state.ItemValues.Read(8);
    ASSERT_TRUE(text.empty() || text == shortText || text == longText) << text.size();
    const std::string shown = state.ItemValues.ReadAt(8, static_cast<std::uint64_t>(reads));
    ASSERT_TRUE(shown.empty() || shown == shortText || shown == longText) << shown.size();
    ++reads;
  }
  poll.join();
}

TEST(SharedState, ASlotOutsideTheTableIsRefused) {
  TSharedState state;
  EXPECT_THROW(state.ItemValues.Read(kSlotCount), std::out_of_range);
  EXPECT_THROW(state.ItemValues.Write(-1, "x", 0), std::out_of_range);
  EXPECT_THROW(state.ItemValues.ReadAt(kSlotCount, 0), std::out_of_range);
}

}  // namespace
}  // namespace vantorel
