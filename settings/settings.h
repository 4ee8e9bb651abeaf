// The settings file beside the executable: read once at start-up, written once at
// shutdown. User-interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// What loading the settings sets on the main window.
class TSettingsControls {
 public:
  virtual ~TSettingsControls() = default;
  // Box 1..20; a change of state runs the boxes' click handler, the same state nothing.
  virtual void SetCheckBoxChecked(int box, bool checked) = 0;
  // The delay up-down's position, before the window is first shown.
  virtual void SetUpDownPosition(std::int16_t position) = 0;
};

// The settings file's path: the executable's path with the extension ".INI". Wide,
// as the folder's name may hold characters outside the single-byte code page; the
// file's content is single-byte text all the same.
std::wstring SettingsPath();

// Sets the check boxes, DisplayDelay, the up-down's position and ShowSplash from
// the file at SettingsPath(). Each key falls back to its default on its own: when the
// file is absent, the key is absent, or its text does not read as an integer.
void LoadSettings(TSettingsControls& controls);

// Writes DisplayItem, DisplayDelay and ShowSplash to the file at SettingsPath(). On
// a failed write, the error's text ("Unable to write to <path>"); the keys before
// it are written.
std::optional<std::wstring> SaveSettings();

// The same two on a file of the caller's choice.
void LoadSettings(TSettingsControls& controls, const std::wstring& path);
std::optional<std::wstring> SaveSettings(const std::wstring& path);

}  // namespace vantorel
