#include "tbalancer/item_table.h"

#include <gtest/gtest.h>

#include <set>

namespace vantorel {
namespace {

class ItemTableTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildItemTable(names_, modes_); }
  TItemNames names_;
  TModeNames modes_;
};

TEST_F(ItemTableTest, NamesTheSlotsOfEveryGroup) {
  const struct {
    int slot;
    const char* name;
  } cases[] = {
      {5, "temp(0)"},           {14, "temp(9)"},         {15, "temp(10)"},
      {18, "temp(13)"},         {19, "tempname(0)"},     {32, "tempname(13)"},
      {33, "channel_name(0)"},  {36, "channel_name(3)"}, {37, "channel_max(0)"},
      {40, "channel_max(3)"},   {41, "channel_temp(0)"}, {44, "channel_temp(3)"},
      {45, "channel_pwm(0)"},   {48, "channel_pwm(3)"},  {49, "flow_name(0)"},
      {50, "flow_name(1)"},     {51, "flow_value(0)"},   {52, "flow_value(1)"},
      {53, "flow_unit(0)"},     {54, "flow_unit(1)"},    {55, "alarm"},
      {56, "mode(0)"},          {59, "mode(3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(names_[c.slot], c.name) << "slot " << c.slot;
}

TEST_F(ItemTableTest, ExactlyTheMiddleSlotsHaveNamesAndNoNameRepeats) {
  std::set<std::string> distinct;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const bool named = slot >= kTemperatureSlot && slot <= kChannelModeSlot + 3;
    EXPECT_EQ(!names_[slot].empty(), named) << "slot " << slot;
    if (named) distinct.insert(names_[slot]);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNamedSlotCount));
}

TEST_F(ItemTableTest, NumbersAreNeitherPaddedNorSigned) {
  // Every name ends in its plain decimal number and one closing parenthesis.
  for (int sensor = 0; sensor < kSensorCount; ++sensor) {
    EXPECT_EQ(names_[kTemperatureSlot + sensor], "temp(" + std::to_string(sensor) + ")");
    EXPECT_EQ(names_[kSensorNameSlot + sensor], "tempname(" + std::to_string(sensor) + ")");
  }
}

TEST_F(ItemTableTest, ModeNamesInOrderWithTheTwoLetterFifth) {
  const TModeNames expected{"MBM", "MAN", "AUT", "???", "TT"};
  EXPECT_EQ(modes_, expected);
}

TEST_F(ItemTableTest, LeavesEmptySlotsAloneAndASecondBuildChangesNothing) {
  TItemNames names;
  names.fill("untouched");
  TModeNames modes;
  BuildItemTable(names, modes);
  EXPECT_EQ(names[0], "untouched");
  EXPECT_EQ(names[74], "untouched");
  TItemNames again = names_;
  BuildItemTable(again, modes);
  EXPECT_EQ(again, names_);
}

TEST(SharedItemTable, FillsTheProcessRecord) {
  SharedState.Reset();
  BuildItemTable();
  EXPECT_EQ(SharedState.ItemNames[kAlarmSlot], "alarm");
  EXPECT_EQ(SharedState.ModeNames[4], "TT");
  for (int slot = 0; slot < kSlotCount; ++slot) EXPECT_EQ(SharedState.ItemValues.Read(slot), "");
  SharedState.Reset();
}

}  // namespace
}  // namespace vantorel
