#include "tbalancer/number_text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {
namespace {

using namespace std::string_view_literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// ---------------------------------------------------------------------------
// Reading a text as an integer

struct TParseCase {
  std::string_view text;
  std::optional<std::int32_t> expected;
};

void ExpectParses(const std::vector<TParseCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "text \"" << std::string(c.text) << "\" ("
                                      << c.text.size() << " bytes)");
    EXPECT_EQ(TryParseRawInteger(c.text), c.expected);
    EXPECT_EQ(ParseRawInteger(c.text), c.expected.value_or(0));
  }
}

TEST(ParseRawInteger, Decimal) {
  ExpectParses({
      {"45", 45},
      {"  45", 45},
      {"+45", 45},
      {"-45", -45},
      {"  -5", -5},
      {"007", 7},
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"2147483647", kMax},
      {"+2147483647", kMax},
      {"-2147483648", kMin},
      {"-2147483647", -2147483647},
      // Leading zeros add no value, so they never leave the range.
      {"0000000000002147483647", kMax},
      {"-0000000000002147483648", kMin},
  });
}

TEST(ParseRawInteger, DecimalOutOfRange) {
  ExpectParses({
      {"2147483648", std::nullopt},
      {"+2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967295", std::nullopt},
      {"4294967296", std::nullopt},
      {"-4294967296", std::nullopt},
      // Far beyond 64 bits as well.
      {"99999999999999999999999999", std::nullopt},
      {"18446744073709551616", std::nullopt},
  });
}

TEST(ParseRawInteger, Hexadecimal) {
  ExpectParses({
      {"$2D", 45},
      {"x2D", 45},
      {"X2D", 45},
      {"0x2D", 45},
      {"0X2d", 45},
      {"$2d", 45},
      {"  $2D", 45},
      {"$0", 0},
      {"0x0", 0},
      {"$FFFFFFFF", -1},
      {"$ffffffff", -1},
      {"$7FFFFFFF", kMax},
      {"$80000000", kMin},
      {"$80000001", kMin + 1},
      {"0xFFFFFFFE", -2},
      {"$00000000FF", 255},          // leading zeros add no bits
      {"0x0000000000FFFFFFFF", -1},  // nor after the two-character prefix
      {"$abcdef", 0xABCDEF},
  });
}

TEST(ParseRawInteger, HexadecimalRejected) {
  ExpectParses({
      {"$100000000", std::nullopt},
      {"0x1FFFFFFFF", std::nullopt},
      {"$FFFFFFFFFFFFFFFFFFFF", std::nullopt},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {"X", std::nullopt},
      {"0x", std::nullopt},
      {"0X", std::nullopt},
      {"  0x", std::nullopt},
      {"-$2D", std::nullopt},  // a sign cannot be combined with a prefix
      {"+$2D", std::nullopt},
      {"-0x2D", std::nullopt},
      {"$-2D", std::nullopt},
      {"$G", std::nullopt},
      {"0xg", std::nullopt},
      {"$$2D", std::nullopt},
      {"0x0x2D", std::nullopt},
      {"00x2D", std::nullopt},  // only a single 0 makes the prefix
      {"2D", std::nullopt},     // hex digits need a prefix
      {"$2D ", std::nullopt},
  });
}

TEST(ParseRawInteger, NotAnInteger) {
  ExpectParses({
      {"", std::nullopt},
      {" ", std::nullopt},
      {"    ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"  -", std::nullopt},
      {"45 ", std::nullopt},
      {"45\r\n", std::nullopt},
      {"\t5", std::nullopt},  // only character 32 counts as a blank
      {"\r\n5", std::nullopt},
      {"4.5", std::nullopt},
      {"4,5", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"- 5", std::nullopt},
      {"5-", std::nullopt},
      {"true", std::nullopt},
      {"1e3", std::nullopt},
      {"4\0"
       "5"sv,
       std::nullopt},  // a zero byte inside the view is a character
      {"45\0"sv, std::nullopt},
      {"\0"
       "45"sv,
       std::nullopt},
      {"\xB2", std::nullopt},  // superscript two is no digit
  });
}

// Every 32-bit value survives its decimal text and its hex text with each prefix.
TEST(ParseRawInteger, RoundTripsRandomValues) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::int32_t> any(kMin, kMax);
  const char* const prefixes[] = {"$", "x", "X", "0x", "0X"};
  for (int i = 0; i < 20000; ++i) {
    const std::int32_t value = any(random);
    ASSERT_EQ(TryParseRawInteger(std::to_string(value)), value);
    char hex[16];
    std::snprintf(hex, sizeof hex, (i & 1) ? "%" PRIX32 : "%" PRIx32,
                  static_cast<std::uint32_t>(value));
    const std::string withPrefix = prefixes[i % 5] + std::string(hex);
    ASSERT_EQ(TryParseRawInteger(withPrefix), value) << withPrefix;
  }
}

// ---------------------------------------------------------------------------
// Temperature texts

struct TTemperatureCase {
  std::int32_t raw;
  const char* expected;
};

void ExpectTemperatures(const std::vector<TTemperatureCase>& cases, char separator) {
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTemperature(c.raw, separator), c.expected) << "raw " << c.raw;
  }
}

TEST(FormatTemperature, ReferenceTable) {
  ExpectTemperatures(
      {{0, "0.0"},       {1, "0.5"},       {-1, "-0.5"},      {19, "9.5"},
       {90, "45.0"},     {91, "45.5"},     {199, "99.5"},     {200, "100.0"},
       {201, "101.0"},   {253, "127.0"},   {255, "128.0"},    {-201, "-101.0"},
       {1998, "999.0"},  {1999, "1E3"},    {2000, "1E3"},     {2401, "1.2E3"},
       {2469, "1.23E3"}, {2470, "1.24E3"}, {-3000, "-1.5E3"}, {200000, "1E5"}},
      '.');
}

TEST(FormatTemperature, CommaSeparator) {
  ExpectTemperatures({{91, "45,5"},
                      {2469, "1,23E3"},
                      {0, "0,0"},
                      {-1, "-0,5"},
                      {201, "101,0"},
                      {2000, "1E3"}},
                     ',');
}

TEST(FormatTemperature, SmallValuesKeepEveryDigit) {
  ExpectTemperatures({{2, "1.0"},
                      {-2, "-1.0"},
                      {3, "1.5"},
                      {18, "9.0"},
                      {20, "10.0"},
                      {21, "10.5"},
                      {-199, "-99.5"},
                      {198, "99.0"}},
                     '.');
}

TEST(FormatTemperature, RoundingAndCarries) {
  ExpectTemperatures(
      {
          {209, "105.0"},         // 104.5: the half rounds away from zero
          {-209, "-105.0"},       // -104.5
          {219, "110.0"},         // 109.5: carry into the tens
          {399, "200.0"},         // 199.5: carry into the hundreds
          {1997, "999.0"},        // 998.5
          {-1999, "-1E3"},        // -999.5 carries out of the first digit
          {2009, "1E3"},          // 1004.5
          {2010, "1.01E3"},       // 1005
          {2019, "1.01E3"},       // 1009.5
          {2020, "1.01E3"},       // 1010
          {2021, "1.01E3"},       // 1010.5
          {2200, "1.1E3"},        // trailing zeros are dropped
          {19989, "9.99E3"},      // 9994.5
          {19990, "1E4"},         // 9995
          {19999, "1E4"},         // 9999.5
          {199899, "9.99E4"},     // 99949.5
          {199900, "1E5"},        // 99950
          {199999, "1E5"},        // 99999.5
          {20100, "1.01E4"},      // 10050
          {20099, "1E4"},         // 10049.5
          {-24690, "-1.23E4"},    // -12345
          {2000000, "1E6"},       // 1000000
          {123456789, "6.17E7"},  // 61728394.5
      },
      '.');
}

// Beyond 2^24 the halved value is rounded to single precision first.
TEST(FormatTemperature, SinglePrecisionAndExtremes) {
  ExpectTemperatures(
      {
          {16777216, "8.39E6"},  // 2^24: exact
          {33554431, "1.68E7"},  // 16777215.5 -> 16777216
          {33554433, "1.68E7"},  // 16777216.5 -> 16777216
          {kMax, "1.07E9"},      // 1073741823.5 -> 1073741824
          {kMin, "-1.07E9"},     // -1073741824 exactly
          {kMin + 1, "-1.07E9"},
          {2000000000, "1E9"},     // 1E9 is a float
          {1999999999, "1E9"},     // 999999999.5 -> 1E9
          {1998999999, "9.99E8"},  // 999499999.5 -> 999499968
          {1999000001, "1E9"},     // 999500000.5 -> 999500032
          // 600500000 lies midway between two floats; the even one,
          // 600499968, rounds down where the exact value would not.
          {1201000000, "6E8"},
          {-1201000000, "-6E8"},
          {1203000000, "6.02E8"},  // 601500000 -> 601500032
          {-2147483520, "-1.07E9"},
      },
      '.');
}

// A second, independent reading of the rules, to compare against over ranges and
// random raws that no table could list: the float rounding of large magnitudes meets
// the decimal rounding at many places.
struct TReference {
  // The compiler's own float conversion, and rounding by integer division.
  static std::string Format(std::int32_t raw, char separator) {
    const float halved = static_cast<float>(raw) / 2.0f;
    if (halved == 0.0f) return std::string("0") + separator + "0";
    const double magnitude = std::fabs(static_cast<double>(halved));
    const auto tenths = static_cast<std::int64_t>(magnitude * 10.0);
    std::string sign = halved < 0 ? "-" : "";
    std::int64_t integerPart = tenths / 10;
    int exponent =
        integerPart == 0 ? 0 : static_cast<int>(std::to_string(integerPart).size());
    if (exponent < 3) {
      return sign + std::to_string(integerPart) + separator +
             std::to_string(tenths % 10);
    }
    std::int64_t unit = 1;  // in tenths, one unit of the third significant digit
    for (int i = 0; i < exponent - 2; ++i) unit *= 10;
    std::int64_t kept = (tenths + unit / 2) / unit;
    if (kept == 1000) {
      kept = 100;
      ++exponent;
    }
    if (exponent <= 3) return sign + std::to_string(kept) + separator + "0";
    std::string digits = std::to_string(kept);
    std::string text = sign + digits.substr(0, 1);
    std::string later = digits.substr(1);
    while (!later.empty() && later.back() == '0') later.pop_back();
    if (!later.empty()) text += separator + later;
    return text + "E" + std::to_string(exponent - 1);
  }
};

TEST(FormatTemperature, MatchesIndependentReference) {
  std::vector<std::int32_t> raws;
  for (std::int32_t raw = -250000; raw <= 250000; ++raw) raws.push_back(raw);
  // Every power of two and its neighbours, up to the extremes.
  for (std::int64_t base = 1; base <= kMax; base *= 2) {
    for (std::int64_t d = -3; d <= 3; ++d) {
      for (std::int64_t v : {base + d, -(base + d)}) {
        if (v >= kMin && v <= kMax) raws.push_back(static_cast<std::int32_t>(v));
      }
    }
  }
  // Every point where the third significant digit rounds, from 999.5 up, with its
  // neighbours below and above, as near as the float grid allows.
  const std::int64_t offsets[] = {-129, -128, -127, -65, -64, -63, -3,  -2,  -1, 0,
                                  1,    2,    3,    63,  64,  65,  127, 128, 129};
  for (std::int64_t unit = 10; unit * 1000 * 2 <= std::int64_t{kMax} * 10; unit *= 10) {
    for (std::int64_t kept = 99; kept <= 999; ++kept) {
      // Raw units are half degrees: twice (kept + 0.5) * unit.
      const std::int64_t halfPoint = (2 * kept + 1) * unit;
      for (std::int64_t d : offsets) {
        const std::int64_t v = halfPoint + d;
        if (v <= kMax) raws.push_back(static_cast<std::int32_t>(v));
        if (-v >= kMin) raws.push_back(static_cast<std::int32_t>(-v));
      }
    }
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> any(kMin, kMax);
  for (int i = 0; i < 200000; ++i) raws.push_back(any(random));
  raws.push_back(kMin);
  raws.push_back(kMax);

  int mismatches = 0;
  for (const std::int32_t raw : raws) {
    const char separator = (raw & 1) ? ',' : '.';
    const std::string expected = TReference::Format(raw, separator);
    const std::string actual = FormatTemperature(raw, separator);
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "raw " << raw << ": " << actual << ", reference " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------
// PWM and mode texts

TEST(DoublePwm, DoublesAndWraps) {
  const struct {
    std::int32_t value;
    const char* expected;
  } cases[] = {
      {50, "100"},
      {-3, "-6"},
      {0, "0"},
      {1073741823, "2147483646"},
      {1073741824, "-2147483648"},  // the product wraps
      {1073741825, "-2147483646"},
      {kMax, "-2"},
      {-1073741824, "-2147483648"},
      {-1073741825, "2147483646"},
      {kMin, "0"},
      {kMin + 1, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(DoublePwm(c.value), c.expected) << c.value;
}

class ModeNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TItemNames itemNames;
    BuildItemTable(itemNames, modeNames_);
  }
  TModeNames modeNames_;
};

TEST_F(ModeNamesTest, ModeText) {
  const struct {
    std::int32_t mode;
    const char* expected;
  } cases[] = {{0, "MBM"}, {1, "MAN"},  {2, "AUT"},    {3, "???"},   {4, "TT"},
               {5, "???"}, {-1, "???"}, {kMax, "???"}, {kMin, "???"}};
  for (const auto& c : cases)
    EXPECT_EQ(ModeText(c.mode, modeNames_), c.expected) << c.mode;
}

// The names come from the table passed in, not from a fixed list.
TEST(ModeText, ReadsTheGivenNames) {
  const TModeNames names{"a", "b", "c", "d", "e"};
  EXPECT_EQ(ModeText(0, names), "a");
  EXPECT_EQ(ModeText(3, names), "d");
  EXPECT_EQ(ModeText(4, names), "e");
  EXPECT_EQ(ModeText(5, names), "???");
}

// ---------------------------------------------------------------------------
// Slot groups and the conversion of received texts

TEST(SlotGroupOf, FollowsTheSlotLayout) {
  const struct {
    int first;
    int last;
    TSlotGroup group;
  } ranges[] = {
      {0, 4, TSlotGroup::NotPolled},   {5, 18, TSlotGroup::Temperature},
      {19, 40, TSlotGroup::Unchanged}, {41, 44, TSlotGroup::Temperature},
      {45, 48, TSlotGroup::Pwm},       {49, 55, TSlotGroup::Unchanged},
      {56, 59, TSlotGroup::Mode},      {60, 74, TSlotGroup::NotPolled},
  };
  for (const auto& range : ranges) {
    for (int slot = range.first; slot <= range.last; ++slot) {
      EXPECT_EQ(SlotGroupOf(slot), range.group) << "slot " << slot;
    }
  }
  EXPECT_EQ(SlotGroupOf(-1), TSlotGroup::NotPolled);
  EXPECT_EQ(SlotGroupOf(kSlotCount), TSlotGroup::NotPolled);
}

// Every slot with an item name is converted, every slot without one is not polled.
TEST(SlotGroupOf, AgreesWithTheItemTable) {
  TItemNames itemNames;
  TModeNames modeNames;
  BuildItemTable(itemNames, modeNames);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    EXPECT_EQ(itemNames[slot].empty(), SlotGroupOf(slot) == TSlotGroup::NotPolled)
        << "slot " << slot << " " << itemNames[slot];
  }
}

TEST_F(ModeNamesTest, ConvertsEachGroup) {
  const std::string kControlText =
      "A\tb\r\n \x01 \xB0"
      "C ";
  const struct {
    int slot;
    std::string received;
    const char* expected;
  } cases[] = {
      {kTemperatureSlot, "91", "45.5"},
      {kTemperatureSlot + 13, "2469", "1.23E3"},
      {kChannelTempSlot + 3, "-1", "-0.5"},
      {8, "", "0.0"},  // no data
      {8, "warm", "0.0"},
      {8, "91 ", "0.0"},
      {8, "$5A", "45.0"},
      {kChannelPwmSlot, "50", "100"},
      {kChannelPwmSlot + 3, "-3", "-6"},
      {kChannelPwmSlot, "", "0"},
      {kChannelPwmSlot, "1073741824", "-2147483648"},
      {kChannelPwmSlot, "fast", "0"},
      {kChannelModeSlot, "4", "TT"},
      {kChannelModeSlot + 3, "2", "AUT"},
      {kChannelModeSlot, "5", "???"},
      {kChannelModeSlot, "-1", "???"},
      {kChannelModeSlot, "", "MBM"},
      {kChannelModeSlot, "auto", "MBM"},
      {kSensorNameSlot, "CPU", "CPU"},
      {kSensorNameSlot, "91", "91"},  // a number in an unconverted slot stays text
      {kChannelMaxSlot + 3, "200", "200"},
      {kFlowValueSlot, " 1.5 ", " 1.5 "},
      {kFlowUnitSlot + 1, "l/h", "l/h"},
      {kAlarmSlot, "", ""},
      {kAlarmSlot, "0", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertReceivedText(c.slot, c.received, modeNames_, '.'), c.expected)
        << "slot " << c.slot << " \"" << c.received << "\"";
  }
  // Unconverted slots keep every byte, blanks, control characters and B0 included.
  for (int slot : {kSensorNameSlot, kChannelNameSlot + 2, kFlowNameSlot, kAlarmSlot}) {
    EXPECT_EQ(ConvertReceivedText(slot, kControlText, modeNames_, '.'), kControlText)
        << "slot " << slot;
  }
}

TEST_F(ModeNamesTest, ConversionUsesTheSeparator) {
  EXPECT_EQ(ConvertReceivedText(kTemperatureSlot, "91", modeNames_, ','), "45,5");
  EXPECT_EQ(ConvertReceivedText(kChannelTempSlot, "2469", modeNames_, ','), "1,23E3");
  EXPECT_EQ(ConvertReceivedText(kFlowValueSlot, "1.5", modeNames_, ','), "1.5");
}

}  // namespace
}  // namespace vantorel
