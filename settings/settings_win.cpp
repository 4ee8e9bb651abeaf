// The settings file through the Windows profile functions. Paths are ANSI, as the
// profile functions of the program take them.
#include <windows.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_rules.h"
#include "settings/settings_store.h"

namespace vantorel {
namespace {

constexpr DWORD kValueBufferSize = 2048;  // a value is read up to 2047 characters
constexpr char kNoValue[] = "";
constexpr DWORD kInitialPathLength = MAX_PATH;
constexpr DWORD kLongestPath = 32768;
constexpr char kWriteFailure[] = "Unable to write to ";

// One operation's hold on the settings file: created on the path when loading or
// saving starts, released when it ends. The release flushes the profile cache, so
// that the file on disk is complete once the operation is over.
class TSettingsFile final : public TProfileFile {
 public:
  explicit TSettingsFile(std::string path) : path_(std::move(path)) {}
  TSettingsFile(const TSettingsFile&) = delete;
  TSettingsFile& operator=(const TSettingsFile&) = delete;
  ~TSettingsFile() override {
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str());
  }

  std::string Read(const std::string& section, const std::string& key) override {
    std::array<char, kValueBufferSize> buffer{};
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), kNoValue,
                                                  buffer.data(), kValueBufferSize, path_.c_str());
    return std::string(buffer.data(), length);
  }

  bool Write(const std::string& section, const std::string& key,
             const std::string& value) override {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path_.c_str()) !=
           FALSE;
  }

 private:
  std::string path_;
};

std::string ExecutablePath() {
  std::vector<char> path(kInitialPathLength);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::string(path.data(), length);
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string SettingsPath() { return SettingsPathFor(ExecutablePath()); }

void LoadSettings(TSettingsControls& controls) { LoadSettings(controls, SettingsPath()); }

std::optional<std::string> SaveSettings() { return SaveSettings(SettingsPath()); }

void LoadSettings(TSettingsControls& controls, const std::string& path) {
  TSettingsFile file(path);
  LoadSettingsFrom(file, controls);
}

std::optional<std::string> SaveSettings(const std::string& path) {
  TSettingsFile file(path);
  if (!SaveSettingsTo(file)) return kWriteFailure + path;
  return std::nullopt;
}

}  // namespace vantorel
