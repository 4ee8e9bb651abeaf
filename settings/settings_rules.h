// What the settings file holds, described once: where it lies, which keys it has, and
// how a key's text becomes a value and a value becomes text. Loading and saving both
// walk the one table below.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/shared_state.h"

namespace vantorel {

// The executable's path with its extension replaced by ".INI", always in capitals
// (".exe", ".EXE" and ".Exe" alike): the last of ".", "\" and ":" decides whether
// there is an extension to cut. Paths are wide: a folder's name may hold
// characters that the single-byte code page cannot.
std::wstring SettingsPathFor(const std::wstring& exePath);

enum class TSettingType {
  Truth,    // written "1" or "0"; read: any accepted integer other than 0 is true
  Integer,  // written in plain decimal; read: any accepted integer, all 32 bits
};

// Which part of the program a key belongs to.
enum class TSettingField { DisplayItem, DisplayDelay, ShowSplash };

struct TSetting {
  std::string section;
  std::string key;
  TSettingType type;
  std::int32_t defaultValue;  // truth values as 1 and 0
  TSettingField field;
  int item;  // the display item (0..19) of a DisplayItem key; 0 for the others
};

constexpr int kSettingCount = kDisplayItemCount + 2;

// Every key of the program, in the order of loading and of saving: "Display item 1"
// to "Display item 20", "Display delay", "Show splash", all in section "Settings".
const std::array<TSetting, kSettingCount>& SettingsTable();

// The value of a key's text: an integer that TryParseRawInteger accepts as it is
// (a truth value as 1 or 0); the key's default for any other text, the empty one
// included.
std::int32_t SettingValueOf(const TSetting& setting, std::string_view text);

// The text that stores a value: "1"/"0" for truth values, plain decimal with "-"
// for negative integers.
std::string SettingText(const TSetting& setting, std::int32_t value);

// The delay up-down's position for a loaded delay: its low 16 bits, signed.
std::int16_t UpDownPositionOf(std::int32_t delay);

}  // namespace vantorel
