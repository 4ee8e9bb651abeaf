#include "core/shared_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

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
  state.ItemValues.Write(5, "45.5");
  state.ModeNames[0] = "MBM";
  state.Reset();
  EXPECT_FALSE(state.Connected);
  EXPECT_EQ(state.DisplayDelay, 0);
  EXPECT_FALSE(state.DisplayItem[19]);
  EXPECT_EQ(state.ItemNames[5], "");
  EXPECT_EQ(state.ItemValues.Read(5), "");
  EXPECT_EQ(state.ModeNames[0], "");
}

// A slot is read whole while the poll replaces it, never a mix of two texts.
TEST(SharedState, SlotTextsAreReadWholeWhileReplaced) {
  TSharedState state;
  const std::string shortText = "45.5";
  const std::string longText(1000, 'L');
  std::atomic<bool> done{false};
  std::thread poll([&] {
    for (int i = 0; i < 50000; ++i) state.ItemValues.Write(8, i % 2 ? longText : shortText);
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    const std::string text = state.ItemValues.Read(8);
    ASSERT_TRUE(text.empty() || text == shortText || text == longText) << text.size();
    ++reads;
  }
  poll.join();
}

TEST(SharedState, ASlotOutsideTheTableIsRefused) {
  TSharedState state;
  EXPECT_THROW(state.ItemValues.Read(kSlotCount), std::out_of_range);
  EXPECT_THROW(state.ItemValues.Write(-1, "x"), std::out_of_range);
}

}  // namespace
}  // namespace vantorel
