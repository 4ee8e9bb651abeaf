#include "vcl/program_win.h"

#include <windows.h>

#include <vector>

namespace vantorel {
namespace {

constexpr DWORD kInitialPathLength = MAX_PATH;
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::wstring ProgramPath() {
  std::vector<wchar_t> path(kInitialPathLength);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::wstring(path.data(), length);
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);
  }
}

std::wstring ProgramFolder() {
  const std::wstring path = ProgramPath();
  const auto separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

}  // namespace vantorel
