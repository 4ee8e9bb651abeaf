// Any value texts for the settings file's keys, loaded, saved and loaded again over
// a profile file kept in memory. Rules held:
//   - a truth value reads as 1 or 0, and a text that is no number gives the key's
//     default; the delay is the number the second reading of fuzz/reference.h
//     gives, or 10, and the up-down gets its low 16 bits;
//   - the wait that a loaded delay makes is at least one sleep and never wraps;
//   - each value is written in its plain form ("1"/"0", decimal without "+",
//     blanks or leading zeros), reads back as the same value, and a second save
//     writes the same texts.
//
// The input: the value texts of the keys in table order ("Display item 1" to
// "Display item 20", "Display delay", "Show splash"), one a line; keys past the last
// line are missing from the file. The whole input is also read as the value of every
// key, newlines and all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shared_state.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference.h"
#include "settings/settings.h"
#include "settings/settings_rules.h"
#include "settings/settings_store.h"
#include "vfd/screen_wait.h"

namespace {

using namespace vantorel;

constexpr std::int32_t kDelayDefault = 10;
constexpr std::int64_t kLongestWaitMs = std::int64_t{INT32_MAX} * kMsPerDelayUnit;

class TMemoryProfile final : public TProfileFile {
 public:
  std::string Read(const std::string& section, const std::string& key) override {
    const auto found = values.find({section, key});
    return found == values.end() ? std::string() : found->second;
  }
  bool Write(const std::string& section, const std::string& key,
             const std::string& value) override {
    values[{section, key}] = value;
    return true;
  }
  std::map<std::pair<std::string, std::string>, std::string> values;
};

// The twenty boxes, checked as the window creates them, and the up-down.
class TControls final : public TSettingsControls {
 public:
  void SetCheckBoxChecked(int box, bool checked) override {
    boxes.at(static_cast<std::size_t>(box - 1)) = checked;
  }
  void SetUpDownPosition(std::int16_t position) override { upDown = position; }

  std::array<bool, kDisplayItemCount> boxes = [] {
    std::array<bool, kDisplayItemCount> all{};
    all.fill(true);
    return all;
  }();
  std::int32_t upDown = -1;  // outside 16 bits until set
};

struct TLoaded {
  std::array<bool, kDisplayItemCount> items{};
  std::int32_t delay = 0;
  std::int32_t upDown = 0;
  bool splash = false;

  bool operator==(const TLoaded& other) const {
    return items == other.items && delay == other.delay && upDown == other.upDown &&
           splash == other.splash;
  }
};

// Loading as start-up does it: the boxes, then DisplayItem copied from them.
TLoaded Load(TMemoryProfile& file) {
  SharedState.Reset();
  TControls controls;
  LoadSettingsFrom(file, controls);
  TLoaded loaded;
  for (std::size_t item = 0; item < loaded.items.size(); ++item) {
    loaded.items[item] = controls.boxes[item];
    SharedState.DisplayItem[item] = controls.boxes[item];
  }
  loaded.delay = SharedState.DisplayDelay;
  loaded.upDown = controls.upDown;
  loaded.splash = SharedState.ShowSplash;
  return loaded;
}

std::int32_t Low16Signed(std::int32_t value) {
  const std::int64_t low = (static_cast<std::int64_t>(value) % 65536 + 65536) % 65536;
  return static_cast<std::int32_t>(low >= 32768 ? low - 65536 : low);
}

bool IsPlainDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  for (char c : text) {
    if (!fuzz::IsDecimalDigit(c)) return false;
  }
  return true;
}

void CheckOneText(std::string_view text) {
  const std::optional<std::int32_t> number = fuzz::ReferenceInteger(text);
  for (const TSetting& setting : SettingsTable()) {
    const std::int32_t value = SettingValueOf(setting, text);
    const std::string written = SettingText(setting, value);
    if (setting.type == TSettingType::Truth) {
      FUZZ_CHECK(value == (number ? (*number != 0 ? 1 : 0) : setting.defaultValue),
                 "a truth value reads as 1 or 0, and as its default when no number");
      FUZZ_CHECK(written == "1" || written == "0", "a truth value is written 1 or 0");
    } else {
      FUZZ_CHECK(value == number.value_or(setting.defaultValue),
                 "an integer reads as its number, and as its default when no number");
      FUZZ_CHECK(IsPlainDecimal(written), "an integer is written in plain decimal");
    }
    FUZZ_CHECK(SettingValueOf(setting, written) == value, "a written value reads back the same");
  }
}

void CheckLoaded(const TLoaded& loaded, const std::vector<std::string>& lines) {
  const auto line = [&lines](std::size_t key) {
    return key < lines.size() ? lines[key] : std::string();
  };
  for (std::size_t item = 0; item < loaded.items.size(); ++item) {
    const std::optional<std::int32_t> number = fuzz::ReferenceInteger(line(item));
    FUZZ_CHECK(loaded.items[item] == (number ? *number != 0 : true),
               "a display item is on unless its text is a number equal to 0");
  }
  const std::optional<std::int32_t> delay = fuzz::ReferenceInteger(line(kDisplayItemCount));
  FUZZ_CHECK(loaded.delay == delay.value_or(kDelayDefault),
             "the delay is its text's number, whole, or 10");
  FUZZ_CHECK(loaded.upDown == Low16Signed(loaded.delay),
             "the up-down's position is the delay's low 16 bits, signed");
  const std::int64_t wait = WaitLengthMs(true, true, loaded.delay);
  FUZZ_CHECK(wait >= kWaitSleepMs && wait <= kLongestWaitMs,
             "any loaded delay makes a wait of at least one sleep that never wraps");
  const std::optional<std::int32_t> splash = fuzz::ReferenceInteger(line(kDisplayItemCount + 1));
  FUZZ_CHECK(loaded.splash == (splash ? *splash != 0 : true),
             "the splash is on unless its text is a number equal to 0");
}

std::vector<std::string> SplitLines(std::string_view input) {
  std::vector<std::string> lines;
  while (!input.empty() && lines.size() < SettingsTable().size()) {
    const std::size_t end = input.find('\n');
    lines.emplace_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The single text in a block of exactly its size, with no terminator after it: a
  // read past its end is a heap overflow that AddressSanitizer reports.
  const auto block = std::make_unique<char[]>(size);
  if (size != 0) std::memcpy(block.get(), data, size);
  CheckOneText(std::string_view(block.get(), size));

  const std::vector<std::string> lines = SplitLines(input);
  TMemoryProfile file;
  for (std::size_t key = 0; key < lines.size(); ++key) {
    const TSetting& setting = SettingsTable()[key];
    file.Write(setting.section, setting.key, lines[key]);
  }
  const TLoaded loaded = Load(file);
  CheckLoaded(loaded, lines);

  TMemoryProfile saved;
  FUZZ_CHECK(SaveSettingsTo(saved), "a save to a file that takes every write succeeds");
  FUZZ_CHECK(saved.values.size() == SettingsTable().size(), "a save writes every key");
  FUZZ_CHECK(Load(saved) == loaded, "what was saved loads as what was loaded");
  TMemoryProfile savedAgain;
  SaveSettingsTo(savedAgain);
  FUZZ_CHECK(savedAgain.values == saved.values,
             "saving what was loaded from a save changes nothing");
  return 0;
}
