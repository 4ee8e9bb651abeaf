#include "core/library_folders_win.h"

#include <windows.h>

#include "core/library_folders.h"

namespace vantorel {
namespace {

constexpr wchar_t kPathVariable[] = L"PATH";

// A folder that Windows names, as GetSystemDirectoryW and GetWindowsDirectoryW give it;
// empty when it cannot be had.
std::wstring FolderOf(UINT(WINAPI* get)(LPWSTR, UINT)) {
  wchar_t folder[MAX_PATH];
  const UINT length = get(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length);
}

std::wstring PathVariable() {
  // The length with the terminating zero, or 0 when there is no PATH; it may grow
  // between the two calls.
  for (DWORD size = GetEnvironmentVariableW(kPathVariable, nullptr, 0); size != 0;) {
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(kPathVariable, value.data(), size);
    if (length < size) {
      value.resize(length);
      return value;
    }
    size = length;
  }
  return {};
}

}  // namespace

std::vector<std::wstring> SearchFolders(const std::wstring& programFolder) {
  return LibrarySearchFolders(
      {programFolder, FolderOf(&GetSystemDirectoryW), FolderOf(&GetWindowsDirectoryW)},
      PathVariable());
}

}  // namespace vantorel
