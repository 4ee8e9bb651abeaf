// How long loading and saving the settings file take, through the Windows profile
// functions, on a file in the temporary folder. Prints figures; asserts nothing.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "settings/settings.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

constexpr int kRounds = 200;

// Runs `prepare` (untimed) and `operation` (timed) kRounds times; prints the median
// and the slowest round in milliseconds.
void Measure(const char* name, const std::function<void()>& prepare,
             const std::function<void()>& operation) {
  std::vector<double> ms;
  for (int round = 0; round < kRounds; ++round) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    operation();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    ms.push_back(took.count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s median %7.3f ms   slowest %7.3f ms   (%d rounds)\n", name, ms[ms.size() / 2],
              ms.back(), kRounds);
}

void Run() {
  TTempFolder folder;
  const std::wstring path = folder.File(L"Vantorel.INI");
  const std::string full = SettingsFileText(AllItems(true), 10, true);
  TFakeControls controls;
  SharedState.Reset();
  for (auto& flag : SharedState.DisplayItem) flag = true;
  SharedState.DisplayDelay = 10;
  SharedState.ShowSplash = true;

  const auto removeFile = [&] { DeleteFileW(path.c_str()); };
  const auto writeFull = [&] { WriteFileBytes(path, full); };
  // Every key differs from what the save writes, so that every write changes the file.
  const std::string other = SettingsFileText(AllItems(false), 3, false);
  const auto writeOther = [&] { WriteFileBytes(path, other); };
  const auto nothing = [] {};
  Measure("load, no file", removeFile, [&] { LoadSettings(controls, path); });
  Measure("load, file just written (not cached)", writeFull, [&] { LoadSettings(controls, path); });
  Measure("load, same file again (cached)", nothing, [&] { LoadSettings(controls, path); });
  Measure("save, no file (creates it)", removeFile, [&] { SaveSettings(path); });
  Measure("save, file just written (not cached)", writeFull, [&] { SaveSettings(path); });
  Measure("save, same file again (cached)", nothing, [&] { SaveSettings(path); });
  Measure("save, every value changes", writeOther, [&] { SaveSettings(path); });
}

}  // namespace
}  // namespace vantorel::test

int main() {
  vantorel::test::Run();
  return 0;
}
