// The settings file's path rule and value rules, and loading and saving over a
// profile file kept in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/shared_state.h"
#include "settings/settings_rules.h"
#include "settings/settings_store.h"
#include "tests/settings/settings_test_support.h"

namespace vantorel {
namespace {

using test::AllItems;
using test::TFakeControls;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

const TSetting& Setting(const std::string& key) {
  for (const TSetting& setting : SettingsTable()) {
    if (setting.key == key) return setting;
  }
  throw std::out_of_range("no key " + key);
}

const TSetting& ItemKey() { return Setting("Display item 1"); }
const TSetting& DelayKey() { return Setting("Display delay"); }
const TSetting& SplashKey() { return Setting("Show splash"); }

TEST(SettingsPathFor, ReplacesTheExtensionOrAppendsOne) {
  struct TCase {
    std::wstring exePath;
    std::wstring expected;
  };
  const std::vector<TCase> cases = {
      {LR"(C:\Program Files\Vantorel\Vantorel.exe)", LR"(C:\Program Files\Vantorel\Vantorel.INI)"},
      {LR"(C:\Tools\vantorel.exe)", LR"(C:\Tools\vantorel.INI)"},
      {LR"(C:\Tools\Vantorel.EXE)", LR"(C:\Tools\Vantorel.INI)"},
      {LR"(C:\Tools\Vantorel)", LR"(C:\Tools\Vantorel.INI)"},
      // A dot in a folder's name is not an extension.
      {LR"(C:\My.Apps\Vantorel)", LR"(C:\My.Apps\Vantorel.INI)"},
      {LR"(C:\My.Apps\Vantorel.exe)", LR"(C:\My.Apps\Vantorel.INI)"},
      // Drive-relative: the colon ends the search like a backslash.
      {L"C:Vantorel.exe", L"C:Vantorel.INI"},
      {L"C:Vantorel", L"C:Vantorel.INI"},
      {L"C.x:Vantorel", L"C.x:Vantorel.INI"},
      // Only the last extension goes; a bare trailing dot is one too.
      {LR"(C:\Tools\Vantorel.old.exe)", LR"(C:\Tools\Vantorel.old.INI)"},
      {LR"(C:\Tools\Vantorel.)", LR"(C:\Tools\Vantorel.INI)"},
      {L"Vantorel.exe", L"Vantorel.INI"},
      {L"", L".INI"},
      // A folder's name outside the single-byte code page is kept as it is.
      {L"C:\\Users\\\u041F\u0451\u0442\u0440\\Vantorel.exe",
       L"C:\\Users\\\u041F\u0451\u0442\u0440\\Vantorel.INI"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SettingsPathFor(c.exePath), c.expected);
  }
}

TEST(SettingValueOf, ReadsTruthValuesIntegersAndUpDownPositions) {
  struct TCase {
    std::string text;
    bool truth;           // as "Display item N" and "Show splash"
    std::int32_t delay;   // as "Display delay"
    std::int16_t upDown;  // the up-down's position for that delay
  };
  const std::vector<TCase> cases = {
      {"0", false, 0, 0},
      {"1", true, 1, 1},
      {"2", true, 2, 2},
      {"-1", true, -1, -1},
      {"0x10", true, 16, 16},
      {"0x0", false, 0, 0},
      {"$0", false, 0, 0},
      {"  0", false, 0, 0},
      // Not an integer: the key's default, not 0.
      {"yes", true, 10, 10},
      {"true", true, 10, 10},
      {"", true, 10, 10},
      {"abc", true, 10, 10},
      {"10 ", true, 10, 10},
      {"0 ", true, 10, 10},
      {"2147483648", true, 10, 10},
      {"-$1E", true, 10, 10},
      {"$1E", true, 30, 30},
      {"0x1E", true, 30, 30},
      {"100", true, 100, 100},
      // The delay keeps all 32 bits; the up-down takes the low 16, signed.
      {"65546", true, 65546, 10},
      {"32768", true, 32768, -32768},
      {"-5", true, -5, -5},
      {"-65536", true, -65536, 0},
      {"$FFFFFFFF", true, -1, -1},
      {"2147483647", true, kMax, -1},
      {"-2147483648", true, kMin, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(SettingValueOf(ItemKey(), c.text), c.truth ? 1 : 0);
    EXPECT_EQ(SettingValueOf(SplashKey(), c.text), c.truth ? 1 : 0);
    EXPECT_EQ(SettingValueOf(DelayKey(), c.text), c.delay);
    EXPECT_EQ(UpDownPositionOf(SettingValueOf(DelayKey(), c.text)), c.upDown);
  }
}

TEST(SettingText, WritesOneOrZeroAndPlainDecimal) {
  EXPECT_EQ(SettingText(ItemKey(), 1), "1");
  EXPECT_EQ(SettingText(ItemKey(), 0), "0");
  EXPECT_EQ(SettingText(SplashKey(), 0), "0");
  const std::vector<std::pair<std::int32_t, std::string>> integers = {
      {10, "10"},           {0, "0"},
      {-5, "-5"},           {65546, "65546"},
      {kMax, "2147483647"}, {kMin, "-2147483648"},
  };
  for (const auto& [value, text] : integers) EXPECT_EQ(SettingText(DelayKey(), value), text);
}

TEST(SettingText, EveryDelayReadsBackAsItself) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::int32_t> any(kMin, kMax);
  std::vector<std::int32_t> values = {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax};
  for (int i = 0; i < 10000; ++i) values.push_back(any(random));
  for (std::int32_t value : values) {
    ASSERT_EQ(SettingValueOf(DelayKey(), SettingText(DelayKey(), value)), value) << value;
  }
}

// A profile file in memory that records its writes and can refuse one of them.
class TMemoryProfile final : public TProfileFile {
 public:
  std::string Read(const std::string& section, const std::string& key) override {
    const auto found = values.find({section, key});
    return found == values.end() ? std::string() : found->second;
  }
  bool Write(const std::string& section, const std::string& key,
             const std::string& value) override {
    attempts.push_back(key);
    if (static_cast<int>(attempts.size()) == failingWrite) return false;
    values[{section, key}] = value;
    return true;
  }

  std::map<std::pair<std::string, std::string>, std::string> values;
  std::vector<std::string> attempts;
  int failingWrite = 0;  // 1-based; 0: none fails
};

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SharedState.Reset(); }
  void TearDown() override { SharedState.Reset(); }
};

TEST_F(SettingsStoreTest, LoadSetsEveryBoxThenTheDelayThenTheSplash) {
  TMemoryProfile file;
  file.values[{"Settings", "Display item 20"}] = "0";
  file.values[{"Settings", "Display delay"}] = "65546";
  file.values[{"Settings", "Show splash"}] = "0";
  file.values[{"Other", "Display item 1"}] = "0";  // not the program's section
  TFakeControls controls;
  LoadSettingsFrom(file, controls);

  test::TItemFlags expected = AllItems(true);
  expected[19] = false;
  EXPECT_EQ(controls.calls, test::LoadCalls(expected, 10));
  EXPECT_EQ(controls.changedBoxes, std::vector<int>{20});
  EXPECT_EQ(SharedState.DisplayDelay, 65546);
  EXPECT_FALSE(SharedState.ShowSplash);
}

TEST_F(SettingsStoreTest, SaveStopsAtTheWriteThatFails) {
  // Saving takes the shared state: item 2 off, a negative delay, no splash.
  for (auto& flag : SharedState.DisplayItem) flag = true;
  SharedState.DisplayItem[1] = false;
  SharedState.DisplayDelay = -5;
  SharedState.ShowSplash = false;

  TMemoryProfile complete;
  ASSERT_TRUE(SaveSettingsTo(complete));
  ASSERT_EQ(complete.attempts.size(), static_cast<std::size_t>(kSettingCount));
  EXPECT_EQ(complete.values.at({"Settings", "Display item 2"}), "0");
  EXPECT_EQ(complete.values.at({"Settings", "Display delay"}), "-5");
  EXPECT_EQ(complete.values.at({"Settings", "Show splash"}), "0");

  for (int failing : {1, 2, kDisplayItemCount + 1, kSettingCount}) {
    SCOPED_TRACE("write " + std::to_string(failing) + " fails");
    TMemoryProfile file;
    file.failingWrite = failing;
    EXPECT_FALSE(SaveSettingsTo(file));
    // Nothing after the failed key is tried; everything before it is written.
    EXPECT_EQ(file.attempts.size(), static_cast<std::size_t>(failing));
    EXPECT_EQ(file.values.size(), static_cast<std::size_t>(failing - 1));
  }
}

}  // namespace
}  // namespace vantorel
