// Stands in for the web browser in the About window's tests: registered as the handler
// of http addresses, it appends one line per start to the file named by
// VANTOREL_URL_RECORD: its arguments, the show command it was given
// (STARTUPINFO.wShowWindow) and whether that show command applies (STARTF_USESHOWWINDOW).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t kRecordVariable[] = L"VANTOREL_URL_RECORD";
constexpr DWORD kPathLength = 32768;

std::wstring Arguments() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring joined;
  for (int i = 1; arguments && i < count; ++i) {
    if (i > 1) joined += L' ';
    joined += arguments[i];
  }
  if (arguments) LocalFree(arguments);
  return joined;
}

}  // namespace

int main() {
  std::wstring path(kPathLength, L'\0');
  const DWORD length = GetEnvironmentVariableW(kRecordVariable, path.data(), kPathLength);
  if (length == 0 || length >= kPathLength) return 1;
  path.resize(length);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  FILE* record = _wfopen(path.c_str(), L"a");
  if (!record) return 1;
  const bool usesShowWindow = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
  std::fwprintf(record, L"%ls\t%u\t%d\n", Arguments().c_str(), startup.wShowWindow,
                usesShowWindow ? 1 : 0);
  std::fclose(record);
  return 0;
}
