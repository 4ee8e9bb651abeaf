#include "app/startup_shortcut_win.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <vector>

#include "vcl/com_win.h"

namespace vantorel {

TStartupSeams StartupSeams = {&SystemStartupFolder, kSystemStartupApprovedKey};

namespace {

constexpr wchar_t kNoStartupFolder[] = L"Windows names no Startup folder for this user:\n";
constexpr wchar_t kCannotPlace[] = L"Cannot place the shortcut ";
constexpr wchar_t kCannotRemove[] = L"Cannot remove the shortcut ";
constexpr wchar_t kCannotEnable[] = L"Cannot enable the shortcut ";
// The first byte of a disabled mark is odd.
constexpr unsigned char kStartupMarkDisabledBit = 1;
constexpr wchar_t kHexDigits[] = L"0123456789ABCDEF";
constexpr int kErrorHexDigits = 8;
constexpr int kBitsPerHexDigit = 4;
constexpr unsigned long kHexDigitMask = 0xF;
constexpr wchar_t kTrailingBlanks[] = L" \t\r\n";

// An open registry key, closed once; empty when it could not be opened.
class TRegistryKey {
 public:
  TRegistryKey(HKEY parent, const wchar_t* path, REGSAM access) {
    result_ = RegOpenKeyExW(parent, path, 0, access, &key_);
    if (result_ != ERROR_SUCCESS) key_ = nullptr;
  }
  TRegistryKey(const TRegistryKey&) = delete;
  TRegistryKey& operator=(const TRegistryKey&) = delete;
  ~TRegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  HKEY Get() const { return key_; }
  // Why it could not be opened; ERROR_FILE_NOT_FOUND when it is not there.
  LONG Result() const { return result_; }

 private:
  HKEY key_ = nullptr;
  LONG result_ = ERROR_SUCCESS;
};

// The mark says disabled: a binary value whose first byte is odd. Any other value,
// or none, leaves the item as Windows starts it.
bool MarkedDisabled(HKEY key) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, kStartupShortcutName, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || size == 0) {
    return false;
  }
  std::vector<BYTE> data(size);
  if (RegQueryValueExW(key, kStartupShortcutName, nullptr, &type, data.data(), &size) !=
          ERROR_SUCCESS ||
      type != REG_BINARY || size == 0) {
    return false;
  }
  return (data[0] & kStartupMarkDisabledBit) != 0;
}

// A shell link object and its file side. Declared after the TComApartment that it
// needs, so that it is released before COM goes.
struct TShellLink {
  TComPtr<IShellLinkW> link;
  TComPtr<IPersistFile> file;

  HRESULT Create() {
    const HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IShellLinkW, link.Receive());
    if (FAILED(result)) return result;
    return link->QueryInterface(IID_IPersistFile, file.Receive());
  }
};

// "Error 0x80004005." for an error that the system has no text for. (No printf: the
// wide one would add its whole formatter to the program.)
std::wstring UnknownErrorText(HRESULT result) {
  const auto value = static_cast<unsigned long>(result);
  std::wstring digits(kErrorHexDigits, L'0');
  for (int index = 0; index < kErrorHexDigits; ++index) {
    digits[static_cast<std::size_t>(kErrorHexDigits - 1 - index)] =
        kHexDigits[(value >> (index * kBitsPerHexDigit)) & kHexDigitMask];
  }
  return L"Error 0x" + digits + L".";
}

// The system's text for an error, as Windows words it for the user.
std::wstring SystemMessage(HRESULT result) {
  const DWORD code = HRESULT_FACILITY(result) == FACILITY_WIN32
                         ? static_cast<DWORD>(HRESULT_CODE(result))
                         : static_cast<DWORD>(result);
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
  std::wstring text = buffer ? std::wstring(buffer, length) : std::wstring();
  text.erase(text.find_last_not_of(kTrailingBlanks) + 1);
  return text.empty() ? UnknownErrorText(result) : text;
}

bool Fail(std::wstring* error, const std::wstring& text) {
  if (error) *error = text;
  return false;
}

std::wstring ShortcutPath(const std::wstring& folder) {
  return folder + L"\\" + kStartupShortcutName;
}

// The folder of a file's path; a drive's root keeps its backslash ("C:\").
std::wstring FolderOf(const std::wstring& path) {
  const auto separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  std::wstring folder = path.substr(0, separator);
  if (!folder.empty() && folder.back() == L':') folder += L'\\';
  return folder;
}

// Windows compares paths regardless of case.
bool SamePath(const std::wstring& left, const std::wstring& right) {
  if (left.size() != right.size()) return false;
  std::vector<wchar_t> upperLeft(left.begin(), left.end());
  std::vector<wchar_t> upperRight(right.begin(), right.end());
  CharUpperBuffW(upperLeft.data(), static_cast<DWORD>(upperLeft.size()));
  CharUpperBuffW(upperRight.data(), static_cast<DWORD>(upperRight.size()));
  return upperLeft == upperRight;
}

}  // namespace

std::wstring SystemStartupFolder(bool create, std::wstring* error) {
  wchar_t path[MAX_PATH] = {};
  const int folder = CSIDL_STARTUP | (create ? CSIDL_FLAG_CREATE : 0);
  const HRESULT result = SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path);
  // S_FALSE: the folder is known but not there.
  if (result != S_OK || path[0] == L'\0') {
    Fail(error, kNoStartupFolder + SystemMessage(result));
    return {};
  }
  return path;
}

bool StartupShortcutPointsAt(const std::wstring& target) {
  const std::wstring folder = StartupSeams.Folder(false, nullptr);
  if (folder.empty() || target.empty()) return false;
  const std::wstring path = ShortcutPath(folder);
  // No shortcut, no need for COM: the usual case each time the menu opens.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  const TComApartment com;
  if (FAILED(com.Result())) return false;
  TShellLink shortcut;
  if (FAILED(shortcut.Create()) || FAILED(shortcut.file->Load(path.c_str(), STGM_READ))) {
    return false;
  }
  // A shortcut's target path is at most MAX_PATH long.
  wchar_t linked[MAX_PATH] = {};
  if (shortcut.link->GetPath(linked, MAX_PATH, nullptr, 0) != S_OK) return false;
  return SamePath(linked, target);
}

bool StartupShortcutDisabled() {
  const TRegistryKey marks(HKEY_CURRENT_USER, StartupSeams.ApprovedKey, KEY_QUERY_VALUE);
  return marks.Get() && MarkedDisabled(marks.Get());
}

bool StartsWithWindows(const std::wstring& target) {
  return StartupShortcutPointsAt(target) && !StartupShortcutDisabled();
}

namespace {

// Writes the enabled form over a disabled mark, where Windows keeps marks at all.
// Marks that are not disabled, and every other value of the key, stay as they are.
bool EnableStartupShortcut(const std::wstring& path, std::wstring* error) {
  const TRegistryKey marks(HKEY_CURRENT_USER, StartupSeams.ApprovedKey,
                           KEY_QUERY_VALUE | KEY_SET_VALUE);
  // No key (XP, Vista), or none that this user may change: nothing to clear, unless
  // there is a disabled mark that cannot be changed.
  if (!marks.Get()) {
    if (!StartupShortcutDisabled()) return true;
    return Fail(error,
                kCannotEnable + path + L":\n" + SystemMessage(HRESULT_FROM_WIN32(marks.Result())));
  }
  if (!MarkedDisabled(marks.Get())) return true;
  BYTE enabled[kStartupMarkBytes] = {kStartupMarkEnabled};
  const LONG result =
      RegSetValueExW(marks.Get(), kStartupShortcutName, 0, REG_BINARY, enabled, kStartupMarkBytes);
  if (result == ERROR_SUCCESS) return true;
  return Fail(error, kCannotEnable + path + L":\n" + SystemMessage(HRESULT_FROM_WIN32(result)));
}

// Removes the mark with the shortcut it names; where there is none, nothing happens.
void RemoveStartupMark() {
  const TRegistryKey marks(HKEY_CURRENT_USER, StartupSeams.ApprovedKey, KEY_SET_VALUE);
  if (marks.Get()) RegDeleteValueW(marks.Get(), kStartupShortcutName);
}

}  // namespace

bool PlaceStartupShortcut(const std::wstring& target, std::wstring* error) {
  std::wstring reason;
  const std::wstring folder = StartupSeams.Folder(true, &reason);
  if (folder.empty()) return Fail(error, reason);
  const std::wstring path = ShortcutPath(folder);
  const TComApartment com;
  HRESULT result = com.Result();
  TShellLink shortcut;
  if (SUCCEEDED(result)) result = shortcut.Create();
  if (SUCCEEDED(result)) result = shortcut.link->SetPath(target.c_str());
  if (SUCCEEDED(result)) result = shortcut.link->SetWorkingDirectory(FolderOf(target).c_str());
  if (SUCCEEDED(result)) result = shortcut.file->Save(path.c_str(), TRUE);
  if (FAILED(result)) return Fail(error, kCannotPlace + path + L":\n" + SystemMessage(result));
  return EnableStartupShortcut(path, error);
}

bool RemoveStartupShortcut(std::wstring* error) {
  const std::wstring folder = StartupSeams.Folder(false, nullptr);
  // No Startup folder, no shortcut in it.
  if (folder.empty()) return true;
  const std::wstring path = ShortcutPath(folder);
  const DWORD code = DeleteFileW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
  if (code == ERROR_SUCCESS || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    RemoveStartupMark();
    return true;
  }
  return Fail(error, kCannotRemove + path + L":\n" + SystemMessage(HRESULT_FROM_WIN32(code)));
}

}  // namespace vantorel
