/*
 * Checks how stored slot values become the two lines of the display. The fixture fills a shared
 * state with marked values at one fixed tick; a case then writes the slots it needs, selects an
 * item and builds its lines for a chosen read tick. Time is passed in as a plain number, so the
 * limit of a value's lifetime can be hit exactly. The overrides for alarm, lost contact and an
 * empty selection work in place on lines that already hold text, so their cases start from known
 * contents. The one-based insert and copy helpers are tested apart from the state, out to the ends
 * of the int range.
 */
#include "vfd/screen_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tbalancer/item_table.h"

namespace vantorel {
namespace {

// The unit bytes spelled out here, independently of the constant under test.
const std::string kUnit = std::string(1, ' ') + static_cast<char>(0xB0) + 'C';

std::string Blanks(std::size_t count) { return std::string(count, ' '); }

// The tick at which the fixture's values are answered and, unless a case says
// otherwise, read.
constexpr std::uint64_t kNow = 500000;

// Every slot holds a decoy naming it, so a read from a wrong slot shows in the text.
class ScreenTextsTest : public ::testing::Test {
 protected:
  ScreenTextsTest() {
    for (int slot = 0; slot < kSlotCount; ++slot) {
      state_.ItemValues.Write(slot, "?" + std::to_string(slot), kNow);
    }
  }

  // Overwrites just the listed slots. The rest keep their decoys or what an earlier round of the
  // same case wrote, so a loop over cases has to set each slot its item reads.
  void SetSlots(const std::vector<std::pair<int, std::string>>& values,
                std::uint64_t answeredAt = kNow) {
    for (const auto& [slot, text] : values) state_.ItemValues.Write(slot, text, answeredAt);
  }

  void ClearSlots() { state_.ItemValues.Clear(); }

  // The flag stays set for the rest of the case. The cast turns a negative item into a huge index,
  // so pass valid items here; out-of-range ones belong in Build.
  void Select(int item) { state_.DisplayItem[static_cast<std::size_t>(item)] = true; }

  // Starts from recognisable old text, so a case can tell lines that were left alone from lines
  // that were set to empty.
  TScreenLines Build(int item, std::uint64_t now = kNow) {
    TScreenLines lines{"previous 1", "previous 2"};
    BuildItemLines(item, state_, now, lines);
    return lines;
  }

  TSharedState state_;
};

// The degree sign has to be the single byte 0xB0. Saved as UTF-8 it would take two bytes and the
// size would be 4. The casts matter where char is signed: 0xB0 would then compare as -80.
TEST(ScreenTextConstants, DegreeUnitIsWindows1252Bytes) {
  const std::string unit = kDegreeUnit;
  ASSERT_EQ(unit.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(unit[0]), 0x20);
  EXPECT_EQ(static_cast<unsigned char>(unit[1]), 0xB0);
  EXPECT_EQ(static_cast<unsigned char>(unit[2]), 0x43);
  EXPECT_EQ(std::string(kFiller), Blanks(16));
}

struct TItemCase {
  int Item;
  std::vector<std::pair<int, std::string>> Slots;
  std::string Line1;
  std::string Line2;
};

TEST_F(ScreenTextsTest, EachItemKindReadsItsSlots) {
  // Sensor items read name slot 19 + item and temperature slot 5 + item, so item 13 uses 32 and
  // 18. On a channel the mode starts in column 14 and the temperature in column 10, each pushed
  // into text followed by sixteen blanks. "Radiato" has 7 characters, so 6 blanks precede "AUT"
  // and 10 follow it. "60%" likewise leaves 6 blanks before "35.5" and 10 after the unit.
  const std::vector<TItemCase> cases = {
      // Digital sensor 4: name in slot 22, temperature in slot 8.
      {3, {{22, "CPU"}, {8, "45.5"}}, "CPU", "45.5" + kUnit},
      {0, {{19, "Ambient"}, {5, "21.0"}}, "Ambient", "21.0" + kUnit},
      // Analog sensor 6: slots 32 and 18.
      {13, {{32, "Water in"}, {18, "-3.5"}}, "Water in", "-3.5" + kUnit},
      // Channel 1: name 33, temperature 41, power 45, mode 56.
      {14,
       {{33, "Radiato"}, {41, "35.5"}, {45, "60"}, {56, "AUT"}},
       "Radiato" + Blanks(6) + "AUT" + Blanks(10),
       "60%" + Blanks(6) + "35.5" + kUnit + Blanks(10)},
      // Channel 4: slots 36, 44, 48, 59.
      {17,
       {{36, "Rear"}, {44, "41.0"}, {48, "100"}, {59, "MAN"}},
       "Rear" + Blanks(9) + "MAN" + Blanks(7),
       "100%" + Blanks(5) + "41.0" + kUnit + Blanks(11)},
      // Flow meter 1: name 49, value 51, unit 53; flow meter 2: 50, 52, 54.
      {18, {{49, "Loop"}, {51, "123.4"}, {53, "l/h"}}, "Loop", "123.4 l/h"},
      {19, {{50, "Pump"}, {52, "2"}, {54, "gal/min"}}, "Pump", "2 gal/min"},
  };
  for (const TItemCase& c : cases) {
    SCOPED_TRACE("item " + std::to_string(c.Item));
    SetSlots(c.Slots);
    Select(c.Item);
    const TScreenLines lines = Build(c.Item);
    EXPECT_EQ(lines.Line1, c.Line1);
    EXPECT_EQ(lines.Line2, c.Line2);
  }
}

// Looks at the finished line byte by byte instead of comparing with kUnit: "32.5" fills offsets 0
// to 3 and the unit offsets 4 to 6.
TEST_F(ScreenTextsTest, SensorLowerLineEndsInDegreeByte) {
  SetSlots({{19, "Case"}, {5, "32.5"}});
  Select(0);
  const std::string lower = Build(0).Line2;
  ASSERT_EQ(lower.size(), 7u);
  EXPECT_EQ(static_cast<unsigned char>(lower[4]), 0x20);
  EXPECT_EQ(static_cast<unsigned char>(lower[5]), 0xB0);
  EXPECT_EQ(lower[6], 'C');
}

// One channel reading and the lines it must give. Label goes into the failure trace, since several
// cases differ by little more than a text's length.
struct TChannelCase {
  const char* Label;
  std::string Name;
  std::string Mode;
  std::string Power;
  std::string Temperature;
  std::string Line1;
  std::string Line2;
};

TEST_F(ScreenTextsTest, ChannelColumns) {
  // Text that reaches past a fixed column is split, not cut or overwritten. "Radiator fans 1" has
  // 15 characters: 13 stay in front of the mode and " 1" follows it. With power "1234567890" the
  // text "1234567890%" is split after nine characters, so "0%" lands behind the temperature. The
  // line therefore grows with its parts and may be longer than the display is wide.
  const std::vector<TChannelCase> cases = {
      {"name of exactly 13 runs into the mode", "ABCDEFGHIJKLM", "MAN", "50", "30.0",
       "ABCDEFGHIJKLMMAN" + Blanks(16),
       "50%" + Blanks(6) + "30.0" + kUnit + Blanks(10)},
      {"longer name is split around the mode", "Radiator fans 1", "AUT", "50", "30.0",
       "Radiator fans" + std::string("AUT") + " 1" + Blanks(16),
       "50%" + Blanks(6) + "30.0" + kUnit + Blanks(10)},
      {"two-letter mode after a short name", "Pump", "TT", "5", "9.5",
       "Pump" + Blanks(9) + "TT" + Blanks(7),
       "5%" + Blanks(7) + "9.5" + kUnit + Blanks(9)},
      {"two-letter mode after a long name", "ABCDEFGHIJKLMNOP", "TT", "5", "9.5",
       "ABCDEFGHIJKLMTTNOP" + Blanks(16), "5%" + Blanks(7) + "9.5" + kUnit + Blanks(9)},
      {"empty mode leaves name and filler", "Pump", "", "0", "20.0",
       "Pump" + Blanks(16), "0%" + Blanks(7) + "20.0" + kUnit + Blanks(9)},
      {"power text longer than nine takes the temperature inside", "Pump", "MBM",
       "1234567890", "35.5", "Pump" + Blanks(9) + "MBM" + Blanks(7),
       "123456789" + std::string("35.5") + kUnit + "0%" + Blanks(16)},
      {"all slots empty", "", "", "", "", Blanks(16),
       "%" + Blanks(8) + kUnit + Blanks(8)},
  };
  Select(15);
  for (const TChannelCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Channel 2: name 34, temperature 42, power 46, mode 57.
    SetSlots({{34, c.Name}, {57, c.Mode}, {46, c.Power}, {42, c.Temperature}});
    const TScreenLines lines = Build(15);
    EXPECT_EQ(lines.Line1, c.Line1);
    EXPECT_EQ(lines.Line2, c.Line2);
  }
}

TEST_F(ScreenTextsTest, EmptySlotsContributeEmptyTexts) {
  // Removes the decoys too. What remains visible is the fixed text of each layout: the unit for a
  // sensor, the separating blank for a flow meter.
  ClearSlots();
  for (int item : {0, 13, 18}) Select(item);
  EXPECT_EQ(Build(0).Line1, "");
  EXPECT_EQ(Build(13).Line2, kUnit);
  const TScreenLines flow = Build(18);
  EXPECT_EQ(flow.Line1, "");
  EXPECT_EQ(flow.Line2, " ");
}

TEST_F(ScreenTextsTest, UnselectedOrUnknownItemLeavesBothLines) {
  SetSlots({{22, "CPU"}, {8, "45.5"}});
  Select(4);  // a different item
  // Item 3 is valid and its slots are filled, so the missing selection alone keeps its lines
  // unchanged. The other three lie outside 0 to 19 and must be turned away before they are used as
  // an index into the selection flags.
  for (int item : {3, -1, 20, INT_MIN}) {
    SCOPED_TRACE(item);
    const TScreenLines lines = Build(item);
    EXPECT_EQ(lines.Line1, "previous 1");
    EXPECT_EQ(lines.Line2, "previous 2");
  }
}

TEST(AlarmTextTest, CodesAreComparedByteForByte) {
  // Codes are texts, not numbers, so "01", "+1" and "1 " do not match "1". The entry with a zero
  // byte gives its lengths explicitly, because a string built from a plain literal would stop at
  // that byte and repeat the first case. "Unknown, #" takes 10 columns, which leaves 6 for the
  // code.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "Restarting"},
      {"5", "Sensor assignmnt"},
      {"10", "Fan not rotating"},
      {"12", "Flow error"},
      {"18", "Overheating"},
      {"19", "Shutdown init'ed"},
      {"20", "Shutdown init'ed"},
      {"7", "Unknown, #7"},
      {"01", "Unknown, #01"},
      {" 1", "Unknown, # 1"},
      {"1 ", "Unknown, #1 "},
      {"+1", "Unknown, #+1"},
      {"100", "Unknown, #100"},
      {"", "Unknown, #"},
      {std::string("1\0", 2), std::string("Unknown, #1\0", 12)},
      // More than six characters: longer than the display's sixteen columns.
      {"1234567", "Unknown, #1234567"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE("code '" + code + "'");
    EXPECT_EQ(AlarmText(code), text);
  }
}

TEST_F(ScreenTextsTest, AlarmOverrideUnlessCodeIsExactlyZero) {
  // An empty code that was answered counts as an alarm, unlike a slot that was never answered,
  // which raises none.
  const std::vector<std::pair<std::string, TScreenLines>> cases = {
      {"0", {"item 1", "item 2"}},
      {"18", {"Hardware error:", "Overheating"}},
      {"00", {"Hardware error:", "Unknown, #00"}},
      {" 0", {"Hardware error:", "Unknown, # 0"}},
      {"", {"Hardware error:", "Unknown, #"}},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE("code '" + code + "'");
    SetSlots({{kAlarmSlot, code}});
    TScreenLines lines{"item 1", "item 2"};
    ApplyAlarmOverride(state_, kNow, lines);
    EXPECT_EQ(lines.Line1, expected.Line1);
    EXPECT_EQ(lines.Line2, expected.Line2);
  }
}

TEST_F(ScreenTextsTest, NoContactOverrideNeedsUsableDisplayAndNoContact) {
  struct TCase {
    bool VfdUsable;
    bool Contact;
    bool Overridden;
  };
  // Covers all four combinations of the two flags.
  for (const TCase c : {TCase{true, false, true}, TCase{false, false, false},
                        TCase{true, true, false}, TCase{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "usable " << c.VfdUsable << " contact " << c.Contact);
    TScreenLines lines{"item 1", "item 2"};
    ApplyNoContactOverride(c.VfdUsable, c.Contact, lines);
    EXPECT_EQ(lines.Line1, c.Overridden ? "No contact" : "item 1");
    EXPECT_EQ(lines.Line2, c.Overridden ? "with T-Balancer" : "item 2");
  }
}

// Contact needs the latest pass's verdict and an alarm code that is current: a code
// the server has not given again for longer than a value lives is no contact (the
// server hangs, or nothing polls), and it raises no alarm of its own.
TEST_F(ScreenTextsTest, AnAlarmCodeThatIsNotCurrentIsNoContactAndNoAlarm) {
  struct TCase {
    const char* Label;
    bool Connected;
    bool Answered;
    std::uint64_t ReadAt;
    bool Contact;
  };
  // The lifetime is inclusive: a value read exactly kValueLifetimeMs after its answer is still
  // current, and one tick later it is not.
  const std::uint64_t stale = kNow + kValueLifetimeMs + 1;
  const TCase cases[] = {
      {"connected, the code current", true, true, kNow + kValueLifetimeMs, true},
      {"connected, the code too old", true, true, stale, false},
      {"connected, the code never answered", true, false, kNow, false},
      {"not connected, the code current", false, true, kNow, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // A fresh state is needed because the fixture has already answered the alarm slot with a
    // decoy, which would spoil the "never answered" row.
    TSharedState state;
    state.Connected = c.Connected;
    if (c.Answered) state.ItemValues.Write(kAlarmSlot, "12", kNow);
    EXPECT_EQ(HasContact(state, c.ReadAt), c.Contact);
    TScreenLines lines{"item 1", "item 2"};
    ApplyAlarmOverride(state, c.ReadAt, lines);
    // Connected is left out on purpose: the alarm depends on the code's age alone. In the last row
    // HasContact is false, yet the lines still become "Hardware error:" and "Flow error".
    const bool current = c.Answered && c.ReadAt <= kNow + kValueLifetimeMs;
    EXPECT_EQ(lines.Line1, current ? "Hardware error:" : "item 1");
    EXPECT_EQ(lines.Line2, current ? "Flow error" : "item 2");
  }
}

// Past its lifetime a slot shows what a request without data gives it (temperature
// "0.0", PWM "0", mode "MBM", names and flow texts empty), until it is answered again.
TEST_F(ScreenTextsTest, ValuesOlderThanTheirLifetimeShowTheSlotsNoDataTexts) {
  const std::uint64_t stale = kNow + kValueLifetimeMs + 1;
  for (int item : {3, 14, 18}) Select(item);
  SetSlots({{22, "CPU"}, {8, "45.5"}, {33, "Radiato"}, {41, "35.5"}, {45, "60"}, {56, "AUT"},
            {49, "Loop"}, {51, "123.4"}, {53, "l/h"}});
  // Storing a no-data text after the answer does not displace the answer while that is current, as
  // the last check of this case shows with "45.5". The name and flow slots are given none here and
  // fall back to empty.
  for (const auto& [slot, noData] : std::vector<std::pair<int, std::string>>{
           {8, "0.0"}, {41, "0.0"}, {45, "0"}, {56, "MBM"}}) {
    state_.ItemValues.WriteNoData(slot, noData);
  }
  SetSlots({{22, "CPU"}}, stale);  // the name answered again later: current

  // Each slot ages by itself, so one screen can mix a current name with an expired temperature.
  const TScreenLines sensor = Build(3, stale);
  EXPECT_EQ(sensor.Line1, "CPU");
  EXPECT_EQ(sensor.Line2, "0.0" + kUnit);
  const TScreenLines channel = Build(14, stale);
  // The expired name is empty, so the thirteen columns before the mode come from the filler alone.
  EXPECT_EQ(channel.Line1, Blanks(13) + "MBM" + Blanks(3));
  EXPECT_EQ(channel.Line2, "0%" + Blanks(7) + "0.0" + kUnit + Blanks(9));
  const TScreenLines flow = Build(18, stale);
  EXPECT_EQ(flow.Line1, "");
  EXPECT_EQ(flow.Line2, " ");
  // Still current a moment earlier.
  EXPECT_EQ(Build(3, kNow + kValueLifetimeMs).Line2, "45.5" + kUnit);
}

// The message fills the sixteen columns exactly. The lower line must be emptied as well, or the
// old item's text would stay beneath it.
TEST(NothingSelectedTest, ReplacesBothLines) {
  TScreenLines lines{"item 1", "item 2"};
  ApplyNothingSelected(lines);
  EXPECT_EQ(lines.Line1, "Nothing selected");
  EXPECT_EQ(lines.Line2, "");
}

struct TInsertCase {
  std::string Into;
  std::string Text;
  int Position;
  std::string Expected;
};

TEST(InsertTextTest, InsertsWithoutOverwriting) {
  // Positions count from 1, so 2 keeps one character in front and length + 1 appends. INT_MIN
  // guards the order of the steps: taking 1 off before raising the position to 1 would overflow.
  const std::vector<TInsertCase> cases = {
      {"abcdef", "XY", 1, "XYabcdef"},
      {"abcdef", "XY", 2, "aXYbcdef"},
      {"abcdef", "XY", 6, "abcdeXYf"},
      {"abcdef", "XY", 7, "abcdefXY"},  // just past the end
      {"abcdef", "XY", 8, "abcdefXY"},  // beyond the end appends
      {"abcdef", "XY", INT_MAX, "abcdefXY"},
      {"abcdef", "XY", 0, "XYabcdef"},  // below 1 counts as 1
      {"abcdef", "XY", -3, "XYabcdef"},
      {"abcdef", "XY", INT_MIN, "XYabcdef"},
      {"abcdef", "", 3, "abcdef"},
      {"", "XY", 5, "XY"},
  };
  for (const TInsertCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.Text << "' at " << c.Position);
    EXPECT_EQ(InsertText(c.Into, c.Text, c.Position), c.Expected);
  }
}

struct TPieceCase {
  std::string Text;
  int Position;
  int Count;
  std::string Expected;
};

TEST(CopyPieceTest, PieceRule) {
  // Raising a position below 1 does not shorten the piece: position 0 with count 3 gives "abc",
  // not "ab". A count of zero or less gives an empty text. The INT_MAX count is there because
  // adding it to the position would overflow an int; the count has to be held to what is left
  // instead.
  const std::vector<TPieceCase> cases = {
      {"abcdef", 1, 3, "abc"},
      {"abcdef", 4, 3, "def"},
      {"abcdef", 5, 3, "ef"},  // only what is left
      {"abcdef", 6, 1, "f"},
      {"abcdef", 7, 1, ""},  // past the end
      {"abcdef", INT_MAX, 1, ""},
      {"abcdef", 2, 0, ""},
      {"abcdef", 2, -1, ""},
      {"abcdef", 0, 3, "abc"},  // position counts as 1, count unchanged
      {"abcdef", -5, 3, "abc"},
      {"abcdef", INT_MIN, 2, "ab"},
      {"abcdef", 1, INT_MAX, "abcdef"},
      {"", 0, 5, ""},
      {"", 1, 5, ""},
  };
  for (const TPieceCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "position " << c.Position << " count " << c.Count);
    EXPECT_EQ(CopyPiece(c.Text, c.Position, c.Count), c.Expected);
  }
}

}  // namespace
}  // namespace vantorel
