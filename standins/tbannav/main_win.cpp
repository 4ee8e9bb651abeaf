// tbannav.exe: a stand-in for the fan controller's companion software, serving the
// DDE items of service "tbannav", topic "tban" from a scenario file.
//   tbannav.exe [tban]        scenario from TBANNAV_SCENARIO, else tbannav.ini beside the exe
//   tbannav.exe <scenario>    that scenario file
// One instance per session; a second start logs itself and exits at once.
#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <string>
#include <vector>

#include "standins/tbannav/files_win.h"
#include "standins/tbannav/items.h"
#include "standins/tbannav/log_lines.h"
#include "standins/tbannav/scenario_file_win.h"
#include "standins/tbannav/server_win.h"

namespace tbannav {
namespace {

constexpr wchar_t kInstanceMutex[] = L"Local\\Vantorel.TbannavStandIn";
constexpr wchar_t kDefaultScenarioName[] = L"tbannav.ini";
constexpr wchar_t kScenarioVariable[] = L"TBANNAV_SCENARIO";
constexpr wchar_t kStartLogVariable[] = L"TBANNAV_START_LOG";
constexpr wchar_t kRequestLogVariable[] = L"TBANNAV_REQUEST_LOG";
constexpr int kExitServed = 0;
constexpr int kExitDuplicate = 0;
constexpr int kExitFailed = 1;

std::vector<std::wstring> CommandLineArguments() {
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  if (list == nullptr) return arguments;
  arguments.assign(list, list + count);
  LocalFree(list);
  return arguments;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

// The start command of the client passes the topic name; tests pass a scenario path.
std::wstring ChooseScenario(const std::vector<std::wstring>& arguments) {
  if (arguments.size() > 1 && !EqualsIgnoreCase(AnsiFromWide(arguments[1]), kTopicName)) {
    return FullPath(arguments[1]);
  }
  const std::wstring fromEnvironment = EnvironmentValue(kScenarioVariable);
  if (!fromEnvironment.empty()) return FullPath(fromEnvironment);
  return ProgramFolder() + L"\\" + kDefaultScenarioName;
}

// Where it was started to work: the start command gives it its own folder.
std::wstring WorkingFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, folder.data());
  folder.resize(length < size ? length : 0);
  return folder;
}

std::string JoinArguments(const std::vector<std::wstring>& arguments) {
  std::string joined;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) joined += ' ';
    joined += AnsiFromWide(arguments[i]);
  }
  return joined;
}

int Run(HINSTANCE instance) {
  const std::vector<std::wstring> arguments = CommandLineArguments();
  ScenarioFile scenario(ChooseScenario(arguments), {EnvironmentValue(kStartLogVariable),
                                                    EnvironmentValue(kRequestLogVariable)});
  scenario.Refresh(GetTickCount64());
  const auto logStart = [&](StartOutcome outcome) {
    scenario.StartLog().Write(StartLine(GetCurrentProcessId(), outcome,
                                        AnsiFromWide(scenario.Path()),
                                        AnsiFromWide(WorkingFolder()), JoinArguments(arguments)));
  };

  const UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kInstanceMutex));
  if (mutex.Valid() && GetLastError() == ERROR_ALREADY_EXISTS) {
    logStart(StartOutcome::kDuplicate);
    return kExitDuplicate;
  }
  DdeServer server(instance, scenario);
  if (!server.Start()) {
    logStart(StartOutcome::kFailed);
    return kExitFailed;
  }
  // Logged once the server listens, so a test may connect as soon as it reads the line.
  logStart(StartOutcome::kPrimary);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return kExitServed;
}

}  // namespace
}  // namespace tbannav

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return tbannav::Run(instance); }
