/*
 * Turns the raw texts of the environment and the INI into typed settings. ResolveSettings decides
 * setting by setting: a strict parser answers nothing for a text it does not take, and Pick then
 * moves on to the next source, so a misspelt environment value falls back to the INI and in the
 * end to the default. Paths have no such check; there the environment's text wins as soon as it is
 * more than blanks. ResolveFailures is the part a control file goes through alone, by the same
 * rules. Nothing is kept between calls.
 */
#include "standins/sg_vfd/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace vantorel::sgvfd {
namespace {

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::int32_t>::max();
constexpr char kBlanks[] = " \t";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The four-iterator form compares the lengths too, so "on" does not match "only"; the casts matter
// because std::tolower is undefined for a negative char.
bool SameWord(std::string_view text, std::string_view word) {
  return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The first valid value of a setting: the environment's, then the INI's.
template <typename T, typename Parse>
std::optional<T> Pick(const TRawSettings& environment, const TRawSettings& ini, TSettingId id,
                      Parse parse) {
  for (const TRawSettings* source : {&environment, &ini}) {
    if (source->Get(id).empty()) continue;
    // An invalid text does not end the search: with "-1" in the environment and "5" in the INI, a
    // count becomes 5.
    if (std::optional<T> value = parse(source->Get(id))) return value;
  }
  return {};
}

// A path setting: the environment's as it is, the INI's taken from the library's
// folder when it is relative.
std::string PathSetting(const TRawSettings& environment, const TRawSettings& ini, TSettingId id,
                        std::string_view libraryFolder) {
  const std::string fromEnvironment(Trim(environment.Get(id)));
  if (!fromEnvironment.empty()) return fromEnvironment;
  const std::string fromIni(Trim(ini.Get(id)));
  if (fromIni.empty() || !IsRelativePath(fromIni) || libraryFolder.empty()) {
    return fromIni;
  }
  std::string path(libraryFolder);
  // A folder "C:" without the separator would give "C:vfd.txt", a path in the current folder of
  // that drive; back() is valid because an empty folder has returned above.
  if (!IsSeparator(path.back())) path += '\\';
  return path + fromIni;
}

}  // namespace

std::optional<std::uint32_t> ParseCount(std::string_view text) {
  text = Trim(text);
  std::uint32_t value = 0;
  const char* last = text.data() + text.size();
  // std::from_chars skips no blanks and stops at the first character that is no digit, so the test
  // of end rejects "12ms"; 3000000000 fits the type but exceeds kMaxCount.
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (text.empty() || error != std::errc() || end != last || value > kMaxCount) return {};
  return value;
}

std::optional<TInitFail> ParseInitFail(std::string_view text) {
  if (SameWord(Trim(text), "always")) return TInitFail{true, 0};
  if (const std::optional<std::uint32_t> count = ParseCount(text)) {
    return TInitFail{false, *count};
  }
  return {};
}

std::optional<bool> ParseSwitch(std::string_view text) {
  text = Trim(text);
  for (const char* on : {"1", "on", "yes", "true"}) {
    if (SameWord(text, on)) return true;
  }
  for (const char* off : {"0", "off", "no", "false"}) {
    if (SameWord(text, off)) return false;
  }
  return {};
}

bool IsRelativePath(std::string_view path) {
  if (path.empty() || IsSeparator(path.front())) return false;
  // "C:log" counts as having a drive and so is not put behind the library's folder.
  const bool hasDrive =
      path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
  return !hasDrive;
}

TFailureSettings ResolveFailures(const TRawSettings& environment, const TRawSettings& ini) {
  const auto count = [&](TSettingId id, std::uint32_t fallback) {
    return Pick<std::uint32_t>(environment, ini, id, ParseCount).value_or(fallback);
  };
  TFailureSettings failures;
  failures.initFail =
      Pick<TInitFail>(environment, ini, TSettingId::InitFail, ParseInitFail).value_or(TInitFail{});
  failures.writeFailAt = count(TSettingId::WriteFailAt, 0);
  failures.writeFailEvery = count(TSettingId::WriteFailEvery, 0);
  failures.writeBlockMs = count(TSettingId::WriteBlockMs, 0);
  // Writes are numbered from 1, so 0 is no valid start.
  const auto positive = [](std::string_view text) {
    const std::optional<std::uint32_t> value = ParseCount(text);
    // Answering nothing for 0 lets Pick go on: "0" in the environment and "3" in the INI give 3,
    // whereas for the other counts a 0 is valid and hides the INI's value.
    return value && *value > 0 ? value : std::nullopt;
  };
  failures.writeBlockFrom =
      Pick<std::uint32_t>(environment, ini, TSettingId::WriteBlockFrom, positive).value_or(1);
  failures.blankBlockMs = count(TSettingId::BlankBlockMs, 0);
  return failures;
}

TSettings ResolveSettings(const TRawSettings& environment, const TRawSettings& ini,
                          std::string_view libraryFolder) {
  TSettings settings;
  settings.transcriptPath = PathSetting(environment, ini, TSettingId::Transcript, libraryFolder);
  settings.controlPath = PathSetting(environment, ini, TSettingId::Control, libraryFolder);
  settings.failures = ResolveFailures(environment, ini);
  settings.window = Pick<bool>(environment, ini, TSettingId::Window, ParseSwitch).value_or(true);
  settings.detachWait =
      Pick<bool>(environment, ini, TSettingId::DetachWait, ParseSwitch).value_or(false);
  return settings;
}

}  // namespace vantorel::sgvfd
