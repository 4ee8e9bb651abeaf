// What a long run of poll passes leaves behind: runs passes back to back (a day's
// 2-second passes compressed) against the fan-controller stand-in, first with the
// stand-in answering (connected), then with it refusing every conversation (not
// connected: each pass also runs the start command), and prints per thousand passes
// how much this process's private memory, its handles and its windows grew. The same
// is measured for a bare DDEML client loop of the same DDE work in the same run, as
// the baseline. A third run has the stand-in end every conversation after its pass
// (as some servers do): each pass then finds its conversation ended. Prints figures,
// asserts nothing.
//   soak_benchmark.exe [--connected <passes>] [--unconnected <passes>] [--ended <passes>]
#include <windows.h>

#include <ddeml.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "benchmarks/tbalancer/poll_bench_common_win.h"
#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "tbalancer/poll_pass.h"
#include "tests/support/win_test_support.h"

namespace vantorel::bench {
namespace {

constexpr int kDefaultConnectedPasses = 2000;
constexpr int kDefaultUnconnectedPasses = 300;
constexpr int kDefaultEndedPasses = 1000;
constexpr int kWarmUpPasses = 30;
constexpr double kPerThousand = 1000.0;
constexpr double kBytesPerKb = 1024.0;
constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kScenarioSettleMs = 600;  // the stand-in looks at its file every 200 ms
constexpr DWORD kSpareHeaps = 8;
constexpr std::uintptr_t kHandleStep = 4;
constexpr std::uintptr_t kLargestHandleTried = 1 << 20;

constexpr char kAcceptingScenario[] =
    "[items]\ntemp(0)=91\ntempname(0)=CPU\nchannel_pwm(0)=50\nmode(0)=1\nalarm=0\n";
constexpr char kRefusingScenario[] = "[behaviour]\nconversations=refuse\n";
// The conversation ends after the 55 answers of a pass.
constexpr char kEndingScenario[] =
    "[behaviour]\nend_after=55\n[items]\ntemp(0)=91\ntempname(0)=CPU\nchannel_pwm(0)=50\n"
    "mode(0)=1\nalarm=0\n";
// The stand-in's terminate follows the last answer within 100 ms.
constexpr DWORD kServerEndMs = 150;

// --- what the process holds

struct TFootprint {
  double heapKb = 0;     // blocks in use in the process's heaps (DDEML's own among them)
  double privateKb = 0;  // committed memory (PagefileUsage)
  double handles = 0;
  double topLevelWindows = 0;
  double messageWindows = 0;  // message-only windows (HWND_MESSAGE), which EnumWindows misses
  double userObjects = 0;
};

int MessageOnlyWindows() {
  const DWORD self = GetCurrentProcessId();
  int count = 0;
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
       window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == self) ++count;
  }
  return count;
}

// Bytes in use in every heap of the process.
double HeapBytesInUse() {
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + kSpareHeaps);
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  double bytes = 0;
  for (HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return bytes;
}

// The handles the process holds. GetProcessHandleCount counts nothing under Wine 8,
// so the handle values are tried one by one (they are small multiples of four).
double OpenHandles() {
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
  double found = 0;
  for (std::uintptr_t value = kHandleStep; value <= kLargestHandleTried; value += kHandleStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++found;
  }
  return found;
}

TFootprint Measure() {
  TFootprint footprint;
  footprint.heapKb = HeapBytesInUse() / kBytesPerKb;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    footprint.privateKb = static_cast<double>(memory.PagefileUsage) / kBytesPerKb;
  }
  footprint.handles = OpenHandles();
  footprint.topLevelWindows =
      static_cast<double>(test::TopLevelWindows(GetCurrentProcessId()).size());
  footprint.messageWindows = MessageOnlyWindows();
  footprint.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  return footprint;
}

struct TGrowth {
  int passes = 0;
  double ms = 0;
  TFootprint perThousand;
  TFootprint end;
};

// Runs `round` back to back after a warm-up, pumping messages after each as the
// message loop would, and gives the growth per thousand rounds.
TGrowth Soak(int passes, const std::function<void()>& round) {
  for (int i = 0; i < kWarmUpPasses; ++i) {
    round();
    PumpMessages();
  }
  const TFootprint before = Measure();
  const double start = NowMs();
  for (int i = 0; i < passes; ++i) {
    round();
    PumpMessages();
  }
  TGrowth growth;
  growth.passes = passes;
  growth.ms = NowMs() - start;
  growth.end = Measure();
  const double scale = kPerThousand / passes;
  growth.perThousand.heapKb = (growth.end.heapKb - before.heapKb) * scale;
  growth.perThousand.privateKb = (growth.end.privateKb - before.privateKb) * scale;
  growth.perThousand.handles = (growth.end.handles - before.handles) * scale;
  growth.perThousand.topLevelWindows =
      (growth.end.topLevelWindows - before.topLevelWindows) * scale;
  growth.perThousand.messageWindows = (growth.end.messageWindows - before.messageWindows) * scale;
  growth.perThousand.userObjects = (growth.end.userObjects - before.userObjects) * scale;
  return growth;
}

void PrintGrowth(const char* what, const TGrowth& growth) {
  const TFootprint& g = growth.perThousand;
  std::printf(
      "%-18s %5d passes, %6.1f ms each | per 1000: heap %+8.1f KB, committed %+8.1f KB, "
      "%+7.1f handles, %+7.1f top-level windows, %+6.1f message-only windows, %+7.1f USER "
      "objects\n",
      what, growth.passes, growth.ms / growth.passes, g.heapKb, g.privateKb, g.handles,
      g.topLevelWindows, g.messageWindows, g.userObjects);
}

// "pass / bare" of one figure; a dash when the bare loop did not grow.
std::string Ratio(double pass, double bare) {
  if (bare <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", pass / bare);
  return text;
}

void PrintRatio(const TGrowth& pass, const TGrowth& bare) {
  std::printf("%-18s heap %s, committed %s, handles %s, top-level windows %s\n",
              "  pass / bare:", Ratio(pass.perThousand.heapKb, bare.perThousand.heapKb).c_str(),
              Ratio(pass.perThousand.privateKb, bare.perThousand.privateKb).c_str(),
              Ratio(pass.perThousand.handles, bare.perThousand.handles).c_str(),
              Ratio(pass.perThousand.topLevelWindows, bare.perThousand.topLevelWindows).c_str());
}

// --- the baseline: the same DDE work as a pass, with nothing of the program

class TBareClient {
 public:
  TBareClient() {
    DdeInitializeA(&instance_, &Callback, APPCMD_CLIENTONLY, 0);
    for (const std::string& name : SharedState.ItemNames) {
      if (!name.empty()) items_.push_back(name);
    }
  }
  TBareClient(const TBareClient&) = delete;
  TBareClient& operator=(const TBareClient&) = delete;
  ~TBareClient() {
    if (conversation_ != nullptr) DdeDisconnect(conversation_);
    if (instance_ != 0) DdeUninitialize(instance_);
  }

  // The least a client must do against a server that ends every conversation, under
  // Wine: its DDEML keeps the ended conversation (a disconnect of it fails or waits
  // for an answer that never comes), and no connect of the instance succeeds until
  // the instance goes. So: the ended conversation's messages handled, a new
  // instance, a connect, every item.
  bool EndedRound() {
    PumpMessages();
    conversation_ = nullptr;
    DdeUninitialize(instance_);
    instance_ = 0;
    DdeInitializeA(&instance_, &Callback, APPCMD_CLIENTONLY, 0);
    return Round();
  }

  // What a pass does over DDE: end the previous conversation, connect (and, when
  // that fails, run the start command and connect once more), request every item.
  bool Round() {
    if (conversation_ != nullptr) DdeDisconnect(conversation_);
    conversation_ = Connect();
    if (conversation_ == nullptr &&
        WinExec(StartCommand(kTBalancerService, kTBalancerTopic).c_str(), SW_SHOWMINNOACTIVE) >=
            32) {
      conversation_ = Connect();
    }
    if (conversation_ == nullptr) return false;
    for (const std::string& item : items_) {
      const HSZ name = DdeCreateStringHandleA(instance_, item.c_str(), CP_WINANSI);
      HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation_, name, CF_TEXT, XTYP_REQUEST,
                                           kRequestTimeoutMs, nullptr);
      DdeFreeStringHandle(instance_, name);
      if (data != nullptr) DdeFreeDataHandle(data);
    }
    return true;
  }

 private:
  static HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
  }

  HCONV Connect() const {
    const HSZ service = DdeCreateStringHandleA(instance_, kTBalancerService, CP_WINANSI);
    const HSZ topic = DdeCreateStringHandleA(instance_, kTBalancerTopic, CP_WINANSI);
    CONVCONTEXT context{};
    context.cb = sizeof context;
    context.iCodePage = CP_WINANSI;
    const HCONV conversation = DdeConnect(instance_, service, topic, &context);
    DdeFreeStringHandle(instance_, service);
    DdeFreeStringHandle(instance_, topic);
    return conversation;
  }

  DWORD instance_ = 0;
  HCONV conversation_ = nullptr;
  std::vector<std::string> items_;
};

// --- the stand-in

class TStandIn {
 public:
  TStandIn()
      : scenario_(folder_.File(L"scenario.ini")),
        startLog_(folder_.File(L"start.log")),
        // What the start command starts reads the same file; no request log.
        scenarioVariable_(L"TBANNAV_SCENARIO", scenario_),
        startLogVariable_(L"TBANNAV_START_LOG", startLog_),
        requestLogVariable_(L"TBANNAV_REQUEST_LOG", L"") {}
  TStandIn(const TStandIn&) = delete;
  TStandIn& operator=(const TStandIn&) = delete;
  ~TStandIn() {
    server_.Kill();
    for (const std::string& line : Lines()) {
      const size_t pid = line.find("pid=");
      if (line.rfind("start ", 0) == 0 && line.find("instance=primary") != std::string::npos &&
          pid != std::string::npos) {
        test::KillProcessById(static_cast<DWORD>(std::stoul(line.substr(pid + 4))));
      }
    }
  }

  bool Start(const char* scenario) {
    if (!Serve(scenario)) return false;
    test::TProcessOptions options;
    options.program = test::BinFolder() + L"tbannav.exe";
    options.arguments = L"\"" + scenario_ + L"\"";
    if (!server_.Start(options)) return false;
    return test::WaitForWindow(server_.Id(), kServerWindowClass, kStartTimeoutMs) != nullptr &&
           server_.Running();
  }

  // Replaces the scenario in one step; the stand-in takes it up within 200 ms.
  bool Serve(const char* scenario) {
    const std::wstring next = folder_.File(L"next.ini");
    if (!test::WriteFileBytes(next, scenario)) return false;
    if (!MoveFileExW(next.c_str(), scenario_.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    Sleep(kScenarioSettleMs);
    return true;
  }

 private:
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const std::string text = test::ReadFileBytes(startLog_);
    size_t begin = 0;
    while (begin < text.size()) {
      const size_t end = text.find('\n', begin);
      lines.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
      if (end == std::string::npos) break;
      begin = end + 1;
    }
    return lines;
  }

  test::TTempFolder folder_;
  std::wstring scenario_;
  std::wstring startLog_;
  test::TScopedEnvironment scenarioVariable_;
  test::TScopedEnvironment startLogVariable_;
  test::TScopedEnvironment requestLogVariable_;
  test::TChildProcess server_;
};

// Every conversation ended by the server after its pass: the program, then the bare
// client, each pass a little after the server's terminate, as the 2-second timer is.
void RunEnded(TStandIn& standIn, int passes) {
  standIn.Serve(kEndingScenario);
  int connected = 0;
  const TGrowth pass = Soak(passes, [&] {
    PollTBalancer();
    connected += SharedState.Connected ? 1 : 0;
    Sleep(kServerEndMs);
  });
  std::printf("\nEnded by the server after every pass (%d passes had contact):\n", connected);
  PrintGrowth("  PollTBalancer", pass);
  CloseTBalancerLink();
  PumpMessages();
  int answered = 0;
  TGrowth bare;
  {
    TBareClient client;
    bare = Soak(passes, [&] {
      answered += client.EndedRound() ? 1 : 0;
      Sleep(kServerEndMs);
    });
  }
  std::printf("  (the bare client connected in %d of %d rounds)\n", answered,
              passes + kWarmUpPasses);
  PrintGrowth("  bare DDEML loop", bare);
  PrintRatio(pass, bare);
  constexpr double kPassesPerHour = 3600 / 2.0;
  std::printf(
      "  an hour of passes (%.0f) at these rates: program %+.0f KB of heap, %+.0f KB "
      "committed; bare %+.0f KB of heap, %+.0f KB committed\n",
      kPassesPerHour, pass.perThousand.heapKb * kPassesPerHour / kPerThousand,
      pass.perThousand.privateKb * kPassesPerHour / kPerThousand,
      bare.perThousand.heapKb * kPassesPerHour / kPerThousand,
      bare.perThousand.privateKb * kPassesPerHour / kPerThousand);
}

int Run(int connectedPasses, int unconnectedPasses, int endedPasses) {
  TStandIn standIn;
  if (!standIn.Start(kAcceptingScenario)) {
    std::printf(
        "The stand-in tbannav.exe did not come up beside this program, or another\n"
        "one already runs in this session (it serves one per session).\n");
    return 1;
  }
  TDdeInstance dde;
  BuildItemTable();
  if (!dde.Valid()) {
    std::printf("No DDE instance.\n");
    return 1;
  }
  const TFootprint start = Measure();
  if (connectedPasses == 0 && unconnectedPasses == 0) {
    RunEnded(standIn, endedPasses);
    return 0;
  }
  std::printf(
      "At the start: heap %.0f KB, committed %.0f KB, %.0f handles, %.0f top-level windows\n\n",
      start.heapKb, start.privateKb, start.handles, start.topLevelWindows);

  int connected = 0;
  const TGrowth passConnected = Soak(connectedPasses, [&] {
    PollTBalancer();
    connected += SharedState.Connected ? 1 : 0;
  });
  std::printf("Connected (%d of %d passes had contact):\n", connected,
              connectedPasses + kWarmUpPasses);
  PrintGrowth("  PollTBalancer", passConnected);
  CloseTBalancerLink();
  PumpMessages();
  int bareAnswered = 0;
  TGrowth bareConnected;
  {
    TBareClient bare;
    bareConnected = Soak(connectedPasses, [&] { bareAnswered += bare.Round() ? 1 : 0; });
  }
  PrintGrowth("  bare DDEML loop", bareConnected);
  PrintRatio(passConnected, bareConnected);

  standIn.Serve(kRefusingScenario);
  connected = 0;
  const TGrowth passRefused = Soak(unconnectedPasses, [&] {
    PollTBalancer();
    connected += SharedState.Connected ? 1 : 0;
  });
  std::printf("\nNot connected (every conversation refused; %d passes had contact):\n", connected);
  PrintGrowth("  PollTBalancer", passRefused);
  TGrowth bareRefused;
  {
    TBareClient bare;
    bareRefused = Soak(unconnectedPasses, [&] { bare.Round(); });
  }
  PrintGrowth("  bare DDEML loop", bareRefused);
  PrintRatio(passRefused, bareRefused);

  constexpr double kPassesPerDay = 24 * 3600 / 2.0;
  std::printf(
      "\nA day of passes (%.0f) at these rates: connected %+.1f MB of heap, %+.0f handles, %+.0f "
      "windows; not connected %+.1f MB, %+.0f handles, %+.0f windows\n",
      kPassesPerDay, passConnected.perThousand.heapKb * kPassesPerDay / kPerThousand / 1024,
      passConnected.perThousand.handles * kPassesPerDay / kPerThousand,
      passConnected.perThousand.topLevelWindows * kPassesPerDay / kPerThousand,
      passRefused.perThousand.heapKb * kPassesPerDay / kPerThousand / 1024,
      passRefused.perThousand.handles * kPassesPerDay / kPerThousand,
      passRefused.perThousand.topLevelWindows * kPassesPerDay / kPerThousand);
  if (endedPasses > 0) RunEnded(standIn, endedPasses);
  return 0;
}

}  // namespace
}  // namespace vantorel::bench

int main(int argc, char** argv) {
  int connected = vantorel::bench::kDefaultConnectedPasses;
  int unconnected = vantorel::bench::kDefaultUnconnectedPasses;
  int ended = vantorel::bench::kDefaultEndedPasses;
  bool valid = argc % 2 == 1;
  for (int i = 1; valid && i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--connected") == 0) {
      connected = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--unconnected") == 0) {
      unconnected = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--ended") == 0) {
      ended = std::atoi(argv[i + 1]);
    } else {
      valid = false;
    }
  }
  // --connected 0 --unconnected 0 runs the ended passes alone.
  const bool endedAlone = connected == 0 && unconnected == 0 && ended > 0;
  if (!valid || ended < 0 || (!endedAlone && (connected < 1 || unconnected < 1))) {
    std::printf(
        "usage: soak_benchmark.exe [--connected <passes>] [--unconnected <passes>] "
        "[--ended <passes>]\n");
    return 2;
  }
  return vantorel::bench::Run(connected, unconnected, ended);
}
