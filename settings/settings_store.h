// Loading and saving the program's keys through any profile file: the one table of
// settings drives both directions. The Windows side hands in the real file; tests
// may hand in one of their own.
#pragma once

#include <string>

#include "settings/settings.h"

namespace vantorel {

// A profile (INI) file as the two operations see it.
class TProfileFile {
 public:
  virtual ~TProfileFile() = default;
  // The key's text; empty when there is no such file, section or key.
  virtual std::string Read(const std::string& section, const std::string& key) = 0;
  // False when the value could not be stored.
  virtual bool Write(const std::string& section, const std::string& key,
                     const std::string& value) = 0;
};

// Key by key in table order: check boxes 1 to 20, then DisplayDelay with the
// up-down's position, then ShowSplash.
void LoadSettingsFrom(TProfileFile& file, TSettingsControls& controls);

// Writes every key from the shared state in table order. Stops at the first write
// that fails and gives false; the keys after it are not written.
bool SaveSettingsTo(TProfileFile& file);

}  // namespace vantorel
