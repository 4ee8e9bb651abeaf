// What a poll pass costs against the bare DDE exchange it is built on: starts the
// fan-controller stand-in beside this program on its default scenario and times, in
// alternation on the same machine, full passes (PollTBalancer: fresh conversation, 55
// requests, conversions, stored values) and rounds of a bare DDEML loop making the
// same 55 requests on one standing conversation. Then the parts of a pass that the
// bare loop lacks, each on its own. Prints figures, asserts nothing.
//   poll_benchmark.exe [--passes <count>]
#include <windows.h>

#include <ddeml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/tbalancer/poll_bench_common_win.h"
#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/number_text.h"
#include "tbalancer/poll.h"
#include "tbalancer/poll_pass.h"
#include "tests/support/win_test_support.h"

namespace vantorel::bench {
namespace {

constexpr int kDefaultPasses = 50;
constexpr int kWarmUpRounds = 3;
constexpr DWORD kStartTimeoutMs = 30000;
constexpr double kGoalRatio = 1.2;
constexpr int kSeparatorCapacity = 8;

double TimeMs(const std::function<void()>& work) {
  const double start = NowMs();
  work();
  return NowMs() - start;
}

struct TSummary {
  double min = 0, p10 = 0, median = 0, p90 = 0, max = 0;
};

TSummary Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double share) {
    return samples[static_cast<size_t>(share * static_cast<double>(samples.size() - 1) + 0.5)];
  };
  return {samples.front(), at(0.1), at(0.5), at(0.9), samples.back()};
}

void Print(const char* what, const std::vector<double>& samples) {
  const TSummary s = Summarise(samples);
  std::printf("%-44s median %8.3f ms  (min %.3f, p10 %.3f, p90 %.3f, max %.3f)\n", what, s.median,
              s.min, s.p10, s.p90, s.max);
}

std::vector<std::string> NamedItems() {
  std::vector<std::string> items;
  for (const std::string& name : SharedState.ItemNames) {
    if (!name.empty()) items.push_back(name);
  }
  return items;
}

// A second DDE instance for the bare loop: Wine's DDEML allows one client conversation per
// service and topic in an instance, and the poll's link holds its own.
class TBareClient {
 public:
  TBareClient() {
    DdeInitializeA(&instance_, &Callback, APPCMD_CLIENTONLY, 0);
    if (instance_ == 0) return;
    Connect();
    for (const std::string& item : NamedItems()) items_.emplace_back(instance_, item);
  }
  TBareClient(const TBareClient&) = delete;
  TBareClient& operator=(const TBareClient&) = delete;
  ~TBareClient() {
    items_.clear();
    if (conversation_ != nullptr) DdeDisconnect(conversation_);
    if (instance_ != 0) DdeUninitialize(instance_);
  }
  bool Open() const { return conversation_ != nullptr; }

  // The same DDE work as a pass: a fresh conversation, then the 55 requests.
  size_t RoundOnNewConversation() {
    if (conversation_ != nullptr) DdeDisconnect(conversation_);
    Connect();
    return Round();
  }

  // The 55 requests with their item handles made beforehand; each answer is copied.
  size_t Round() const {
    size_t answered = 0;
    for (const TDdeString& item : items_) {
      HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation_, item.Get(), CF_TEXT,
                                           XTYP_REQUEST, kRequestTimeoutMs, nullptr);
      if (data == nullptr) continue;
      DWORD size = 0;
      if (const BYTE* bytes = DdeAccessData(data, &size)) {
        answered += ReceivedText(bytes, size).empty() ? 0 : 1;
        DdeUnaccessData(data);
      }
      DdeFreeDataHandle(data);
    }
    return answered;
  }

 private:
  static HDDEDATA CALLBACK Callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
  }

  void Connect() {
    const TDdeString service(instance_, kTBalancerService);
    const TDdeString topic(instance_, kTBalancerTopic);
    CONVCONTEXT context{};
    context.cb = sizeof context;
    context.iCodePage = CP_WINANSI;
    conversation_ = DdeConnect(instance_, service.Get(), topic.Get(), &context);
  }

  DWORD instance_ = 0;
  HCONV conversation_ = nullptr;
  std::vector<TDdeString> items_;
};

// The stand-in on its default scenario, without logs; ended by its handle.
bool StartServer(test::TChildProcess& server) {
  test::TProcessOptions options;
  options.program = test::BinFolder() + L"tbannav.exe";
  options.arguments = L"\"" + test::BinFolder() + L"tbannav.ini\"";
  options.environment = {
      {L"TBANNAV_SCENARIO", L""}, {L"TBANNAV_START_LOG", L""}, {L"TBANNAV_REQUEST_LOG", L""}};
  if (!server.Start(options)) return false;
  const bool listening =
      test::WaitForWindow(server.Id(), kServerWindowClass, kStartTimeoutMs) != nullptr;
  return listening && server.Running();
}

// The parts of a pass that the bare loop does not have, each timed on its own.
void PrintPassParts(int rounds) {
  const std::vector<std::string> items = NamedItems();
  std::vector<double> names, locale, reset, open, checks, conversions;
  int opened = 0;
  for (int round = 0; round < rounds; ++round) {
    names.push_back(TimeMs([&] {
      for (const std::string& item : items) TDdeString handle(DdeInstanceId(), item);
    }));
    locale.push_back(TimeMs([] {
      char text[kSeparatorCapacity] = {};
      GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, kSeparatorCapacity);
    }));
    reset.push_back(TimeMs([] { DdeLink().Reset(kTBalancerService, kTBalancerTopic); }));
    open.push_back(TimeMs([&] { opened += DdeLink().Open([] { return true; }) ? 1 : 0; }));
    checks.push_back(TimeMs([&] {
      for (size_t i = 0; i < items.size(); ++i) DdeLink().CheckConversation();
    }));
    conversions.push_back(TimeMs([] {
      for (int slot = 0; slot < kSlotCount; ++slot) {
        if (SharedState.ItemNames[slot].empty()) continue;
        SharedState.ItemValues.Write(
            slot, ConvertReceivedText(slot, "91", SharedState.ModeNames, '.'), GetTickCount64());
      }
    }));
    PumpMessages();
  }
  std::printf("\nParts of a pass beyond the bare loop (%d rounds):\n", rounds);
  Print("55 item name handles, made and freed", names);
  Print("decimal separator from the regional settings", locale);
  Print("reset (disconnect)", reset);
  Print("open (names, connect, conversation info)", open);
  if (opened != rounds) std::printf("  (the connect failed %d times)\n", rounds - opened);
  Print("55 conversation checks", checks);
  Print("55 conversions and stores", conversions);
}

// The connect's initiate goes to every top-level window, each process's in turn.
BOOL CALLBACK CountWindow(HWND window, LPARAM parameter) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  auto* counts = reinterpret_cast<std::pair<int, std::set<DWORD>>*>(parameter);
  ++counts->first;
  counts->second.insert(process);
  return TRUE;
}

int Run(int passes) {
  test::TChildProcess server;
  if (!StartServer(server)) {
    std::printf(
        "The stand-in tbannav.exe did not come up beside this program, or another\n"
        "one already runs in this session (it serves one per session).\n");
    return 1;
  }
  TDdeInstance dde;
  BuildItemTable();
  TBareClient bare;
  if (!dde.Valid() || !bare.Open()) {
    std::printf("No DDE conversation with the stand-in.\n");
    return 1;
  }
  for (int round = 0; round < kWarmUpRounds; ++round) {
    PollTBalancer();
    bare.Round();
    PumpMessages();
  }
  // Alternating, so that both see the same load of the machine.
  std::vector<double> passTimes, bareTimes, bareConnectTimes;
  size_t answered = 0;
  for (int round = 0; round < passes; ++round) {
    passTimes.push_back(TimeMs([] { PollTBalancer(); }));
    bareTimes.push_back(TimeMs([&] { answered = bare.Round(); }));
    PumpMessages();
    bareConnectTimes.push_back(TimeMs([&] { bare.RoundOnNewConversation(); }));
    PumpMessages();
  }
  std::printf("%d passes against the stand-in (connected: %s; bare loop answers: %zu of %zu)\n\n",
              passes, SharedState.Connected ? "yes" : "no", answered, NamedItems().size());
  Print("full pass (PollTBalancer)", passTimes);
  Print("bare DDEML loop, 55 requests", bareTimes);
  const TSummary pass = Summarise(passTimes);
  const TSummary loop = Summarise(bareTimes);
  std::printf("ratio of the medians: %.2f (goal: at most %.1f); of the minima: %.2f\n",
              pass.median / loop.median, kGoalRatio, pass.min / loop.min);
  // A pass opens a conversation of its own each time; the same DDE work, bare:
  Print("bare DDEML loop, new conversation + 55 requests", bareConnectTimes);
  const TSummary connectLoop = Summarise(bareConnectTimes);
  std::printf("ratio to it, of the medians: %.2f; of the minima: %.2f\n",
              pass.median / connectLoop.median, pass.min / connectLoop.min);
  PrintPassParts(passes);
  std::pair<int, std::set<DWORD>> counts;
  EnumWindows(&CountWindow, reinterpret_cast<LPARAM>(&counts));
  std::printf("A connect's initiate reaches %d top-level windows of %zu processes.\n", counts.first,
              counts.second.size());
  CloseTBalancerLink();
  return 0;
}

}  // namespace
}  // namespace vantorel::bench

int main(int argc, char** argv) {
  int passes = vantorel::bench::kDefaultPasses;
  if (argc == 3 && std::strcmp(argv[1], "--passes") == 0) passes = std::atoi(argv[2]);
  if (argc != 1 && argc != 3) passes = 0;
  if (passes < 1) {
    std::printf("usage: poll_benchmark.exe [--passes <count>]\n");
    return 2;
  }
  return vantorel::bench::Run(passes);
}
