#include "tbalancer/item_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

namespace vantorel {
namespace {

// Every named slot, written out: the slot, the item the server is asked for, and what
// the item holds (for a failure's message). The other twenty slots stay empty.
struct TItemRow {
  int slot;
  const char* item;
  const char* holds;
};
constexpr TItemRow kItemRows[] = {
    {5, "temp(0)", "sensor temperature"},
    {6, "temp(1)", "sensor temperature"},
    {7, "temp(2)", "sensor temperature"},
    {8, "temp(3)", "sensor temperature"},
    {9, "temp(4)", "sensor temperature"},
    {10, "temp(5)", "sensor temperature"},
    {11, "temp(6)", "sensor temperature"},
    {12, "temp(7)", "sensor temperature"},
    {13, "temp(8)", "sensor temperature"},
    {14, "temp(9)", "sensor temperature"},
    {15, "temp(10)", "sensor temperature"},
    {16, "temp(11)", "sensor temperature"},
    {17, "temp(12)", "sensor temperature"},
    {18, "temp(13)", "sensor temperature"},
    {19, "tempname(0)", "sensor name"},
    {20, "tempname(1)", "sensor name"},
    {21, "tempname(2)", "sensor name"},
    {22, "tempname(3)", "sensor name"},
    {23, "tempname(4)", "sensor name"},
    {24, "tempname(5)", "sensor name"},
    {25, "tempname(6)", "sensor name"},
    {26, "tempname(7)", "sensor name"},
    {27, "tempname(8)", "sensor name"},
    {28, "tempname(9)", "sensor name"},
    {29, "tempname(10)", "sensor name"},
    {30, "tempname(11)", "sensor name"},
    {31, "tempname(12)", "sensor name"},
    {32, "tempname(13)", "sensor name"},
    {33, "channel_name(0)", "channel name"},
    {34, "channel_name(1)", "channel name"},
    {35, "channel_name(2)", "channel name"},
    {36, "channel_name(3)", "channel name"},
    {37, "channel_max(0)", "channel limit"},
    {38, "channel_max(1)", "channel limit"},
    {39, "channel_max(2)", "channel limit"},
    {40, "channel_max(3)", "channel limit"},
    {41, "channel_temp(0)", "channel temperature"},
    {42, "channel_temp(1)", "channel temperature"},
    {43, "channel_temp(2)", "channel temperature"},
    {44, "channel_temp(3)", "channel temperature"},
    {45, "channel_pwm(0)", "channel power"},
    {46, "channel_pwm(1)", "channel power"},
    {47, "channel_pwm(2)", "channel power"},
    {48, "channel_pwm(3)", "channel power"},
    {49, "flow_name(0)", "flow meter name"},
    {50, "flow_name(1)", "flow meter name"},
    {51, "flow_value(0)", "flow"},
    {52, "flow_value(1)", "flow"},
    {53, "flow_unit(0)", "flow unit"},
    {54, "flow_unit(1)", "flow unit"},
    {55, "alarm", "alarm code"},
    {56, "mode(0)", "channel mode"},
    {57, "mode(1)", "channel mode"},
    {58, "mode(2)", "channel mode"},
    {59, "mode(3)", "channel mode"},
};
static_assert(std::size(kItemRows) == 55, "one row for each named slot");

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
      {5, "temp(0)"},          {14, "temp(9)"},         {15, "temp(10)"},
      {18, "temp(13)"},        {19, "tempname(0)"},     {32, "tempname(13)"},
      {33, "channel_name(0)"}, {36, "channel_name(3)"}, {37, "channel_max(0)"},
      {40, "channel_max(3)"},  {41, "channel_temp(0)"}, {44, "channel_temp(3)"},
      {45, "channel_pwm(0)"},  {48, "channel_pwm(3)"},  {49, "flow_name(0)"},
      {50, "flow_name(1)"},    {51, "flow_value(0)"},   {52, "flow_value(1)"},
      {53, "flow_unit(0)"},    {54, "flow_unit(1)"},    {55, "alarm"},
      {56, "mode(0)"},         {59, "mode(3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(names_[c.slot], c.name) << "slot " << c.slot;
}

TEST_F(ItemTableTest, ExactlyTheMiddleSlotsHaveNamesAndNoNameRepeats) {
  std::set<std::string> distinct;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const bool named = slot >= 5 && slot <= 59;
    EXPECT_EQ(!names_[slot].empty(), named) << "slot " << slot;
    if (named) distinct.insert(names_[slot]);
  }
  EXPECT_EQ(distinct.size(), 55u);
}

TEST_F(ItemTableTest, NumbersAreNeitherPaddedNorSigned) {
  // Every name ends in its plain decimal number and one closing parenthesis.
  for (const TItemRow& row : kItemRows) {
    EXPECT_EQ(names_[row.slot], row.item) << "slot " << row.slot << ", " << row.holds;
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
