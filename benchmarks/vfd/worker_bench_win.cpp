// How well the display worker keeps its time, measured on the real program: runs
// Vantorel.exe with both stand-ins from a fresh folder, all twenty items rotating,
// and prints from the display stand-in's transcript how long each item stayed on the
// display against DisplayDelay × 100 ms; then the worker thread's CPU time and the
// time from a close request to the process's exit (under Wine also to the end of the
// Unix process that ran it). With --close-cases, only the close: with each of the
// program's windows shown or none, beside the bare window program. Prints figures,
// asserts nothing.
//   vfd_worker_bench.exe [--delay <tenths of a second, 0 or below too>] [--items <count>]
//   vfd_worker_bench.exe --close-cases [runs of each case]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/vfd/close_to_exit_win.h"
#include "tests/support/win_test_support.h"
#include "vcl/thread_win.h"
#include "vfd/screen_wait.h"

namespace vantorel::bench {
namespace {

using test::TVfdCall;

constexpr int kDefaultDelay = 5;   // tenths of a second
constexpr int kDefaultItems = 24;  // items timed; at least twenty
constexpr int kMinItems = 20;
constexpr int kMsPerDelayUnit = 100;
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 30000;
// Beyond the rotation itself: the link's first connect and the program's start.
constexpr DWORD kExtraRunMs = 30000;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMinCpuWindowMs = 5000.0;
constexpr double k100nsPerMs = 10000.0;
constexpr int kDefaultCloseRuns = 3;

constexpr char kSetText[] = "iMONVFD_SetText";
constexpr char kPreparing[] = "Preparing";
constexpr char kNoContact[] = "No contact";

struct TOptions {
  int delay = kDefaultDelay;
  int items = kDefaultItems;
  int closeRuns = 0;  // the close cases instead of the rotation, so many runs each
};

bool ParseOptions(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--delay") == 0 && hasValue) {
      options.delay = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--items") == 0 && hasValue) {
      options.items = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--close-cases") == 0) {
      const bool count = hasValue && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]));
      options.closeRuns = count ? std::atoi(argv[++i]) : kDefaultCloseRuns;
      if (options.closeRuns < 1) return false;
    } else {
      return false;
    }
  }
  // A delay of 0 or below is what a settings file may hold: the worker must not spin.
  return options.items >= kMinItems;
}

std::string AllItemsSettings(int delay) {
  std::string settings = "[Settings]\r\n";
  for (int box = 1; box <= 20; ++box) settings += "Display item " + std::to_string(box) + "=1\r\n";
  settings += "Display delay=" + std::to_string(delay) + "\r\nShow splash=0\r\n";
  return settings;
}

double Ms(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return static_cast<double>(value.QuadPart) / k100nsPerMs;
}

// Kernel plus user time of a thread of another process, in ms; negative when unknown.
double ThreadCpuMs(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!thread || !GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1;
  return Ms(kernel) + Ms(user);
}

double ProcessCpuMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
  return Ms(kernel) + Ms(user);
}

// The worker's writes after "Preparing", from the thread that sent "Preparing".
std::vector<TVfdCall> PassWrites(const std::wstring& transcript, DWORD* workerId) {
  std::vector<TVfdCall> writes;
  DWORD worker = 0;
  for (const TVfdCall& call : test::ReadVfdTranscript(transcript)) {
    if (call.function != kSetText) continue;
    if (!worker) {
      if (call.arg1 == kPreparing) worker = call.threadId;
      continue;
    }
    if (call.threadId == worker) writes.push_back(call);
  }
  if (workerId) *workerId = worker;
  return writes;
}

// The item writes from the first one after the link came up.
std::vector<TVfdCall> ItemWrites(const std::vector<TVfdCall>& writes) {
  std::vector<TVfdCall> items;
  for (const TVfdCall& write : writes) {
    if (write.arg1 == kNoContact) {
      items.clear();  // the link went down: time only an unbroken rotation
    } else {
      items.push_back(write);
    }
  }
  return items;
}

void KillServers(const std::wstring& startLog) {
  for (DWORD server : test::StartedServers(startLog)) test::KillProcessById(server);
}

void PrintDeviations(const std::vector<TVfdCall>& items, int delay) {
  const double target = std::max(delay, 0) * kMsPerDelayUnit;
  double sum = 0;
  double worst = 0;
  const std::size_t count = items.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const double deviation = static_cast<double>(items[i + 1].timeMs - items[i].timeMs) - target;
    sum += deviation;
    if (std::fabs(deviation) > std::fabs(worst)) worst = deviation;
  }
  std::printf("items timed:               %zu (DisplayDelay %d = %.0f ms each)\n", count, delay,
              target);
  std::printf(
      "mean time on the display:  %.1f ms\n",
      static_cast<double>(items[count].timeMs - items[0].timeMs) / static_cast<double>(count));
  std::printf("mean deviation:            %+.1f ms   (goal: under 5 ms plus the pass time)\n",
              sum / static_cast<double>(count));
  std::printf("worst deviation:           %+.1f ms\n", worst);
}

struct TCpu {
  bool known = false;
  double wallMs = 0;
  double workerMs = 0;
  double windowMs = 0;
  double processMs = 0;
  double baselineMs = 0;
};

// The baseline: a thread of this benchmark that only makes the wait's 50 ms sleeps
// for the same time, so the worker's figure can be read against what the sleeps
// alone cost on this machine (under Wine each one is a round trip to its server).
class TSleepBaseline {
 public:
  TSleepBaseline() : thread_([this] { Run(); }) {}
  TSleepBaseline(const TSleepBaseline&) = delete;
  TSleepBaseline& operator=(const TSleepBaseline&) = delete;
  ~TSleepBaseline() { Stop(); }
  // Ends the thread; its CPU time in ms over its run.
  double Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return cpuMs_;
  }

 private:
  void Run() {
    const double start = ThreadCpuMs(GetCurrentThread());
    while (!stop_) Sleep(kWaitSleepMs);
    cpuMs_ = ThreadCpuMs(GetCurrentThread()) - start;
  }

  std::atomic<bool> stop_{false};
  double cpuMs_ = 0;
  std::thread thread_;
};

void PrintCpuLine(const char* what, double cpuMs, double wallMs) {
  std::printf("%-26s %.1f ms in %.1f s = %.1f ms per minute, %.3f %% of one core\n", what, cpuMs,
              wallMs / 1000, cpuMs * kMsPerMinute / wallMs, 100 * cpuMs / wallMs);
}

void PrintCpu(const TCpu& cpu) {
  if (!cpu.known) {
    std::printf("thread CPU times:          not available\n");
  } else {
    PrintCpuLine("worker CPU:", cpu.workerMs, cpu.wallMs);
    std::printf("%-26s under 0.1 %% of one core; times come in ticks of the system clock\n",
                "  (goal:");
    PrintCpuLine("window thread CPU:", cpu.windowMs, cpu.wallMs);
    PrintCpuLine("bare 50 ms sleeps:", cpu.baselineMs, cpu.wallMs);
    if (cpu.baselineMs > 0) {
      std::printf("%-26s %.2f (the worker against a thread that only sleeps)\n",
                  "worker / bare sleeps:", cpu.workerMs / cpu.baselineMs);
    }
  }
  PrintCpuLine("whole process CPU:", cpu.processMs, cpu.wallMs);
}

int Run(const TOptions& options) {
  test::TTempFolder folder;
  const std::wstring bin = test::BinFolder();
  for (const wchar_t* file : {L"Vantorel.exe", L"SG_VFD.DLL", L"tbannav.exe", L"tbannav.ini"}) {
    if (!test::CopyInto(bin + file, folder.Path())) {
      std::fprintf(stderr, "cannot copy %ls from %ls\n", file, bin.c_str());
      return 1;
    }
  }
  test::WriteFileBytes(folder.File(L"Vantorel.INI"), AllItemsSettings(options.delay));
  const std::wstring transcript = folder.File(L"vfd-transcript.txt");
  const std::wstring startLog = folder.File(L"tbannav-start.log");

  test::TProcessOptions process;
  process.program = folder.File(L"Vantorel.exe");
  process.environment = test::VfdStandInEnvironment(transcript);
  process.environment[L"TBANNAV_SCENARIO"] = L"";  // the default scenario beside the server
  process.environment[L"TBANNAV_START_LOG"] = startLog;
  test::TChildProcess program;
  if (!program.Start(process)) {
    std::fprintf(stderr, "cannot start Vantorel.exe\n");
    return 1;
  }
  HWND mainWindow = test::WaitForWindow(program.Id(), L"TForm1", kStartTimeoutMs);
  if (!mainWindow) {
    std::fprintf(stderr, "no main window\n");
    KillServers(startLog);
    return 1;
  }

  // The worker's CPU time is counted from its first item on; the window thread's
  // beside it shows that another process's thread times can be read at all.
  DWORD workerId = 0;
  const DWORD runMs =
      static_cast<DWORD>(options.items * std::max(options.delay, 0) * kMsPerDelayUnit) +
      kExtraRunMs;
  test::WaitUntil([&] { return !ItemWrites(PassWrites(transcript, &workerId)).empty(); }, runMs);
  THandle worker(OpenThread(THREAD_QUERY_INFORMATION | SYNCHRONIZE, FALSE, workerId));
  THandle windowThread(
      OpenThread(THREAD_QUERY_INFORMATION, FALSE, GetWindowThreadProcessId(mainWindow, nullptr)));
  const double cpuStart = ThreadCpuMs(worker.Get());
  const double windowCpuStart = ThreadCpuMs(windowThread.Get());
  const double processCpuStart = ProcessCpuMs(program.Handle());
  const double wallStart = NowMs();
  TSleepBaseline baseline;
  const std::size_t needed = static_cast<std::size_t>(options.items) + 1;
  test::WaitUntil([&] { return ItemWrites(PassWrites(transcript, nullptr)).size() >= needed; },
                  runMs);
  // Thread times come in ticks of 10 ms: a short delay still gets a window that means
  // something.
  const double windowLeftMs = kMinCpuWindowMs - (NowMs() - wallStart);
  if (windowLeftMs > 0) Sleep(static_cast<DWORD>(windowLeftMs));
  TCpu cpu;
  cpu.wallMs = NowMs() - wallStart;
  cpu.workerMs = ThreadCpuMs(worker.Get()) - cpuStart;
  cpu.windowMs = ThreadCpuMs(windowThread.Get()) - windowCpuStart;
  cpu.processMs = ProcessCpuMs(program.Handle()) - processCpuStart;
  cpu.baselineMs = baseline.Stop();
  cpu.known = cpuStart >= 0 && windowCpuStart >= 0;

  const TUnixProcess unixProcess(process.program);
  TEndWatch watch;
  watch.process = program.Handle();
  watch.worker = worker.Get();
  watch.unixProcess = &unixProcess;
  const TEndTimes end = CloseAndWatch(mainWindow, watch, kExitTimeoutMs);
  KillServers(startLog);

  const std::vector<TVfdCall> items = ItemWrites(PassWrites(transcript, nullptr));
  if (items.size() < needed) {
    std::fprintf(stderr, "only %zu item writes seen\n", items.size());
    return 1;
  }
  PrintDeviations(std::vector<TVfdCall>(items.begin(), items.begin() + needed), options.delay);
  PrintCpu(cpu);
  if (end.workerMs >= 0) {
    std::printf("close request to the worker's end: %.1f ms\n", end.workerMs);
  }
  if (end.windowsMs >= 0) {
    std::printf("close request to exit:     %.1f ms   (goal: within 200 ms)\n", end.windowsMs);
  } else {
    std::printf("close request to exit:     no exit within %lu ms\n", kExitTimeoutMs);
  }
  if (end.unixExitMs >= 0) {
    std::printf("  the Unix process exited: %.1f ms, collected by its parent: %.1f ms\n",
                end.unixExitMs, end.unixGoneMs);
  }
  return 0;
}

}  // namespace
}  // namespace vantorel::bench

int main(int argc, char** argv) {
  vantorel::bench::TOptions options;
  if (!vantorel::bench::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: vfd_worker_bench.exe [--delay <tenths of a second>] "
                 "[--items <count, 20 or more>]\n"
                 "       vfd_worker_bench.exe --close-cases [runs of each case]\n");
    return 2;
  }
  if (options.closeRuns > 0) return vantorel::bench::RunCloseCases(options.closeRuns);
  return vantorel::bench::Run(options);
}
