#include "core/library_folders.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr wchar_t kPathSeparator = L';';
constexpr wchar_t kBackslash = L'\\';
constexpr wchar_t kSlash = L'/';
constexpr wchar_t kDriveColon = L':';

bool IsSeparator(wchar_t c) { return c == kBackslash || c == kSlash; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// How a folder compares with the others: Windows' names are case-blind (folded here
// for ASCII letters only, which is all a comparison of spellings needs to catch the
// usual repeats), and "C:\Tools" and "C:\Tools\" are one folder.
std::wstring ComparisonKey(const std::wstring& folder) {
  std::wstring key = folder;
  for (wchar_t& c : key) {
    if (c == kSlash) c = kBackslash;
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  while (!key.empty() && key.back() == kBackslash) key.pop_back();
  return key;
}

}  // namespace

std::vector<std::wstring> SplitPathVariable(const std::wstring& path) {
  std::vector<std::wstring> folders;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = path.find(kPathSeparator, begin);
    folders.push_back(path.substr(begin, end == std::wstring::npos ? end : end - begin));
    if (end == std::wstring::npos) return folders;
    begin = end + 1;
  }
}

bool IsFullFolderPath(const std::wstring& folder) {
  if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) return true;
  return folder.size() >= 3 && IsDriveLetter(folder[0]) && folder[1] == kDriveColon &&
         IsSeparator(folder[2]);
}

std::vector<std::wstring> LibrarySearchFolders(const std::vector<std::wstring>& fixed,
                                               const std::wstring& path) {
  std::vector<std::wstring> candidates = fixed;
  const std::vector<std::wstring> pathFolders = SplitPathVariable(path);
  candidates.insert(candidates.end(), pathFolders.begin(), pathFolders.end());

  std::vector<std::wstring> folders;
  std::vector<std::wstring> keys;
  for (std::wstring& folder : candidates) {
    if (!IsFullFolderPath(folder)) continue;
    std::wstring key = ComparisonKey(folder);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    if (!IsSeparator(folder.back())) folder += kBackslash;
    folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace vantorel
