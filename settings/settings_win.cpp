// The settings file through the Windows profile functions. The path is wide, so
// that a folder whose name the single-byte code page cannot spell still works; the
// section, keys and values are the program's single-byte texts, which the wide
// functions store in the file's own encoding: single-byte for a file they create or
// one that is single-byte already, UTF-16 only for a file that is UTF-16 already.
#include <windows.h>

#include <array>
#include <string>
#include <utility>

#include "settings/settings.h"
#include "settings/settings_rules.h"
#include "settings/settings_store.h"
#include "vcl/program_win.h"
#include "vcl/wide_text_win.h"

namespace vantorel {
namespace {

constexpr DWORD kValueBufferSize = 2048;  // a value is read up to 2047 characters
constexpr wchar_t kNoValue[] = L"";
constexpr wchar_t kWriteFailure[] = L"Unable to write to ";

// Single-byte text in the Windows code page, from the wide profile functions.
std::string ToAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// One operation's hold on the settings file: created on the path when loading or
// saving starts, released when it ends. The release flushes the profile cache, so
// that the file on disk is complete once the operation is over.
class TSettingsFile final : public TProfileFile {
 public:
  explicit TSettingsFile(std::wstring path) : path_(std::move(path)) {}
  TSettingsFile(const TSettingsFile&) = delete;
  TSettingsFile& operator=(const TSettingsFile&) = delete;
  ~TSettingsFile() override {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path_.c_str());
  }

  std::string Read(const std::string& section, const std::string& key) override {
    std::array<wchar_t, kValueBufferSize> buffer{};
    const DWORD length =
        GetPrivateProfileStringW(WidenAnsi(section).c_str(), WidenAnsi(key).c_str(), kNoValue,
                                 buffer.data(), kValueBufferSize, path_.c_str());
    return ToAnsi(std::wstring(buffer.data(), length));
  }

  bool Write(const std::string& section, const std::string& key,
             const std::string& value) override {
    return WritePrivateProfileStringW(WidenAnsi(section).c_str(), WidenAnsi(key).c_str(),
                                      WidenAnsi(value).c_str(), path_.c_str()) != FALSE;
  }

 private:
  std::wstring path_;
};

}  // namespace

std::wstring SettingsPath() { return SettingsPathFor(ProgramPath()); }

void LoadSettings(TSettingsControls& controls) { LoadSettings(controls, SettingsPath()); }

std::optional<std::wstring> SaveSettings() { return SaveSettings(SettingsPath()); }

void LoadSettings(TSettingsControls& controls, const std::wstring& path) {
  TSettingsFile file(path);
  LoadSettingsFrom(file, controls);
}

std::optional<std::wstring> SaveSettings(const std::wstring& path) {
  TSettingsFile file(path);
  if (!SaveSettingsTo(file)) return kWriteFailure + path;
  return std::nullopt;
}

}  // namespace vantorel
