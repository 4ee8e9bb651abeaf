#include "benchmarks/vfd/close_to_exit_win.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/win_test_support.h"

namespace vantorel::bench {
namespace {

constexpr wchar_t kProcFolder[] = L"Z:\\proc\\";
constexpr DWORD kWatchStepMs = 1;
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kShowTimeoutMs = 10000;
constexpr DWORD kEndTimeoutMs = 30000;
// After a window is shown, before the close: the screen has settled.
constexpr DWORD kSettleMs = 500;
constexpr std::size_t kProcReadBytes = 4096;

constexpr char kSetText[] = "iMONVFD_SetText";
constexpr char kUninit[] = "iMONVFD_Uninit";
constexpr char kPreparing[] = "Preparing";
constexpr wchar_t kMainWindowClass[] = L"TForm1";
constexpr wchar_t kTrayWindowClass[] = L"Vantorel.TrayIcon";
constexpr wchar_t kDisplayWindowClass[] = L"TDisplayForm";
constexpr wchar_t kMenuClass[] = L"#32768";
constexpr wchar_t kBareWindowClass[] = L"VantorelSoakBareWindow";
constexpr wchar_t kBareWindowProgram[] = L"soak_bare_window.exe";

// A whole small file of /proc (they have no size to ask for); empty when it cannot be read.
std::string ReadProcFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[kProcReadBytes];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  CloseHandle(file);
  return bytes;
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Ended(HANDLE handle) { return handle && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

}  // namespace

double NowMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

TUnixProcess::TUnixProcess(const std::wstring& programPath) {
  if (!test::RunningUnderWine()) return;
  const std::string wanted = Lowered(test::Narrow(programPath));
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((std::wstring(kProcFolder) + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const unsigned long pid = std::wcstoul(entry.cFileName, nullptr, 10);
    if (pid == 0) continue;
    const std::string line =
        Lowered(ReadProcFile(kProcFolder + std::wstring(entry.cFileName) + L"\\cmdline"));
    const bool ends =
        line.size() == wanted.size() || line[wanted.size()] == '\0' || line[wanted.size()] == ' ';
    if (line.size() >= wanted.size() && line.compare(0, wanted.size(), wanted) == 0 && ends) {
      pid_ = pid;
      break;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

TUnixProcess::TState TUnixProcess::State() const {
  const std::string stat = ReadProcFile(kProcFolder + std::to_wstring(pid_) + L"\\stat");
  // "pid (name) S ...": the state follows the name's closing parenthesis.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return TState::Gone;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X' ? TState::Exited : TState::Running;
}

TEndTimes CloseAndWatch(HWND window, const TEndWatch& watch, DWORD timeoutMs) {
  TEndTimes times;
  const bool watchUnix = watch.unixProcess && watch.unixProcess->Found();
  const double start = NowMs();
  PostMessageW(window, WM_CLOSE, 0, 0);
  for (;;) {
    const double now = NowMs() - start;
    if (times.workerMs < 0 && Ended(watch.worker)) times.workerMs = now;
    if (times.releasedMs < 0 && watch.released && watch.released()) times.releasedMs = now;
    if (times.windowsMs < 0 && Ended(watch.process)) times.windowsMs = now;
    if (watchUnix && times.unixGoneMs < 0) {
      const TUnixProcess::TState state = watch.unixProcess->State();
      if (state != TUnixProcess::TState::Running && times.unixExitMs < 0) times.unixExitMs = now;
      if (state == TUnixProcess::TState::Gone) times.unixGoneMs = now;
    }
    const bool done = times.windowsMs >= 0 && (!watchUnix || times.unixGoneMs >= 0) &&
                      (!watch.released || times.releasedMs >= 0);
    if (done || now > timeoutMs) return times;
    Sleep(kWatchStepMs);
  }
}

namespace {

enum class TShown { None, MainWindow, DisplayWindow };

struct TCloseCase {
  const char* name;
  bool bare;      // the bare window program, not Vantorel
  TShown shown;   // Vantorel: which window is on the screen; bare: its window or none
  bool trayIcon;  // bare only: Vantorel always has one
  bool leave;     // bare only: its window left to the end of the process, as Vantorel's
};

const TCloseCase kCloseCases[] = {
    {"Vantorel, windows hidden", false, TShown::None, true, true},
    {"Vantorel, main window shown", false, TShown::MainWindow, true, true},
    {"Vantorel, display window shown", false, TShown::DisplayWindow, true, true},
    {"bare, hidden, no icon", true, TShown::None, false, false},
    {"bare, hidden, tray icon", true, TShown::None, true, false},
    {"bare, shown, no icon", true, TShown::MainWindow, false, false},
    {"bare, shown, tray icon", true, TShown::MainWindow, true, false},
    {"bare, shown, tray icon, left", true, TShown::MainWindow, true, true},
};

void KillServers(const std::wstring& startLog) {
  for (DWORD server : test::StartedServers(startLog)) test::KillProcessById(server);
}

bool VisibleWindowOf(DWORD processId, const wchar_t* className) {
  for (HWND window : test::TopLevelWindows(processId)) {
    if (test::ClassNameOf(window) == className && IsWindowVisible(window)) return true;
  }
  return false;
}

// "Show &display", the tray menu's first item, picked with the keys.
bool ShowDisplayWindow(DWORD processId, HWND trayWindow) {
  test::PostTrayEvent(trayWindow, WM_RBUTTONUP);
  HWND menu = nullptr;
  const bool opened = test::WaitUntil(
      [&] {
        for (HWND window : test::TopLevelWindows(processId)) {
          if (test::ClassNameOf(window) == kMenuClass && IsWindowVisible(window)) menu = window;
        }
        return menu != nullptr;
      },
      kShowTimeoutMs);
  if (!opened) return false;
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
  return test::WaitUntil([&] { return VisibleWindowOf(processId, kDisplayWindowClass); },
                         kShowTimeoutMs);
}

bool ReleasedInTranscript(const std::wstring& transcript) {
  const std::vector<test::TVfdCall> calls = test::ReadVfdTranscript(transcript);
  return !calls.empty() && calls.back().function == kUninit;
}

// One close of Vantorel with both stand-ins, once its worker has shown a pass.
bool CloseVantorel(const TCloseCase& c, TEndTimes& times) {
  test::TTempFolder folder;
  for (const wchar_t* file : {L"Vantorel.exe", L"SG_VFD.DLL", L"tbannav.exe", L"tbannav.ini"}) {
    if (!test::CopyInto(test::BinFolder() + file, folder.Path())) return false;
  }
  test::WriteFileBytes(folder.File(L"Vantorel.INI"), "[Settings]\r\nShow splash=0\r\n");
  const std::wstring transcript = folder.File(L"vfd-transcript.txt");
  const std::wstring startLog = folder.File(L"tbannav-start.log");
  test::TProcessOptions options;
  options.program = folder.File(L"Vantorel.exe");
  options.environment = test::VfdStandInEnvironment(transcript);
  options.environment[L"TBANNAV_SCENARIO"] = L"";
  options.environment[L"TBANNAV_START_LOG"] = startLog;
  test::TChildProcess program;
  if (!program.Start(options)) return false;
  HWND mainWindow = test::WaitForWindow(program.Id(), kMainWindowClass, kStartTimeoutMs);
  HWND trayWindow = test::WaitForWindow(program.Id(), kTrayWindowClass, kStartTimeoutMs);
  const bool shownAPass = test::WaitForVfdCall(
      transcript,
      [](const test::TVfdCall& call) {
        return call.function == kSetText && call.arg1 != kPreparing;
      },
      kStartTimeoutMs);
  bool ready = mainWindow && trayWindow && shownAPass;
  if (ready && c.shown == TShown::MainWindow) {
    test::PostTrayEvent(trayWindow, WM_LBUTTONDBLCLK);
    ready = test::WaitUntil([&] { return IsWindowVisible(mainWindow) != FALSE; }, kShowTimeoutMs);
  } else if (ready && c.shown == TShown::DisplayWindow) {
    ready = ShowDisplayWindow(program.Id(), trayWindow);
  }
  if (ready) {
    Sleep(kSettleMs);
    const TUnixProcess unixProcess(options.program);
    TEndWatch watch;
    watch.process = program.Handle();
    watch.released = [&] { return ReleasedInTranscript(transcript); };
    watch.unixProcess = &unixProcess;
    times = CloseAndWatch(mainWindow, watch, kEndTimeoutMs);
  }
  KillServers(startLog);
  return ready;
}

bool CloseBareWindow(const TCloseCase& c, TEndTimes& times) {
  // A copy of the run's own, so that its Unix process can be told by its path.
  test::TTempFolder folder;
  if (!test::CopyInto(test::BinFolder() + kBareWindowProgram, folder.Path())) return false;
  test::TProcessOptions options;
  options.program = folder.File(kBareWindowProgram);
  if (c.shown != TShown::None) options.arguments += L"--show ";
  if (c.trayIcon) options.arguments += L"--tray ";
  if (c.leave) options.arguments += L"--leave";
  test::TChildProcess program;
  if (!program.Start(options)) return false;
  HWND window = test::WaitForWindow(program.Id(), kBareWindowClass, kStartTimeoutMs);
  if (!window) return false;
  if (c.shown != TShown::None &&
      !test::WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, kShowTimeoutMs)) {
    return false;
  }
  Sleep(kSettleMs);
  const TUnixProcess unixProcess(options.program);
  TEndWatch watch;
  watch.process = program.Handle();
  watch.unixProcess = &unixProcess;
  times = CloseAndWatch(window, watch, kEndTimeoutMs);
  return true;
}

struct TSpread {
  std::vector<double> values;
  void Add(double value) {
    if (value >= 0) values.push_back(value);
  }
  std::string Text() const {
    if (values.empty()) return "-";
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    char text[64];
    std::snprintf(text, sizeof(text), "%.0f (%.0f-%.0f)", sorted[sorted.size() / 2], sorted.front(),
                  sorted.back());
    return text;
  }
};

}  // namespace

int RunCloseCases(int runs) {
  std::printf(
      "From the close request (WM_CLOSE to the main window), in ms: median (least-most)\n"
      "of %d runs. Released: the display blanked and released; Windows: the process's\n"
      "handle signalled; Unix exit and gone: the Unix process under Wine has exited,\n"
      "and has been collected by its parent.\n\n",
      runs);
  std::printf("%-32s %-16s %-18s %-18s %-18s\n", "case", "released", "Windows end", "Unix exit",
              "Unix gone");
  for (const TCloseCase& c : kCloseCases) {
    TSpread released, windows, unixExit, unixGone;
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
      TEndTimes times;
      const bool ran = c.bare ? CloseBareWindow(c, times) : CloseVantorel(c, times);
      if (!ran) {
        ++failed;
        continue;
      }
      released.Add(times.releasedMs);
      windows.Add(times.windowsMs);
      unixExit.Add(times.unixExitMs);
      unixGone.Add(times.unixGoneMs);
    }
    std::printf("%-32s %-16s %-18s %-18s %-18s", c.name, c.bare ? "" : released.Text().c_str(),
                windows.Text().c_str(), unixExit.Text().c_str(), unixGone.Text().c_str());
    if (failed) std::printf("  (%d runs could not be set up)", failed);
    std::printf("\n");
  }
  return 0;
}

}  // namespace vantorel::bench
