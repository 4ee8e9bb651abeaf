#include "settings/settings_rules.h"

#include <optional>

#include "tbalancer/number_text.h"

namespace vantorel {
namespace {

constexpr char kSection[] = "Settings";
constexpr char kItemKeyPrefix[] = "Display item ";
constexpr char kDelayKey[] = "Display delay";
constexpr char kSplashKey[] = "Show splash";
constexpr wchar_t kExtension[] = L".INI";
constexpr wchar_t kExtensionMark = L'.';

constexpr std::int32_t kTrue = 1;
constexpr std::int32_t kFalse = 0;
constexpr std::int32_t kDefaultDelay = 10;  // one second

constexpr std::uint32_t kLow16Bits = 0xFFFF;

std::array<TSetting, kSettingCount> BuildTable() {
  std::array<TSetting, kSettingCount> table;
  for (int item = 0; item < kDisplayItemCount; ++item) {
    table[static_cast<std::size_t>(item)] = {kSection,
                                             kItemKeyPrefix + std::to_string(item + 1),
                                             TSettingType::Truth,
                                             kTrue,
                                             TSettingField::DisplayItem,
                                             item};
  }
  table[kDisplayItemCount] = {
      kSection, kDelayKey, TSettingType::Integer, kDefaultDelay, TSettingField::DisplayDelay, 0};
  table[kDisplayItemCount + 1] = {
      kSection, kSplashKey, TSettingType::Truth, kTrue, TSettingField::ShowSplash, 0};
  return table;
}

}  // namespace

std::wstring SettingsPathFor(const std::wstring& exePath) {
  const std::wstring::size_type last = exePath.find_last_of(L".\\:");
  if (last != std::wstring::npos && exePath[last] == kExtensionMark) {
    return exePath.substr(0, last) + kExtension;
  }
  return exePath + kExtension;
}

const std::array<TSetting, kSettingCount>& SettingsTable() {
  static const std::array<TSetting, kSettingCount> table = BuildTable();
  return table;
}

std::int32_t SettingValueOf(const TSetting& setting, std::string_view text) {
  const std::optional<std::int32_t> value = TryParseRawInteger(text);
  if (!value) return setting.defaultValue;
  if (setting.type == TSettingType::Truth) return *value != 0 ? kTrue : kFalse;
  return *value;
}

std::string SettingText(const TSetting& setting, std::int32_t value) {
  if (setting.type == TSettingType::Truth) return value != 0 ? "1" : "0";
  return std::to_string(value);
}

std::int16_t UpDownPositionOf(std::int32_t delay) {
  // Through the unsigned type so that only the low 16 bits travel; the last step
  // wraps into the signed range (defined modulo 2^16 by GCC, and by C++20).
  const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(delay) & kLow16Bits);
  return static_cast<std::int16_t>(low);
}

}  // namespace vantorel
