// What a poll pass costs against the bare DDE exchange it is built on: starts the
// fan-controller stand-in beside this program on its default scenario and measures, in
// alternation on the same machine, full passes (PollTBalancer: fresh conversation, 55
// requests, conversions, stored values) and rounds of a bare DDEML loop making the
// same 55 requests, on one standing conversation and on a new one each round: the
// time of each and how often it made this thread give up the processor (its context
// switches). Then the parts of a pass, each on its own, the messages that the thread
// handles in a pass and in a bare round, and what a pass wakes beside this thread
// (the wineserver, the stand-in). Prints figures, asserts nothing.
//   poll_benchmark.exe [--passes <count>]
#include <windows.h>

#include <dde.h>
#include <ddeml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/soak/linux_side_win.h"
#include "benchmarks/tbalancer/poll_bench_common_win.h"
#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/number_text.h"
#include "tbalancer/poll.h"
#include "tbalancer/poll_pass.h"
#include "tests/support/win_test_support.h"
#include "vcl/deferral_win.h"
#include "vcl/forms_win.h"

namespace vantorel::bench {
namespace {

constexpr int kDefaultPasses = 100;
constexpr int kWarmUpRounds = 3;
constexpr DWORD kStartTimeoutMs = 30000;
constexpr double kGoalRatio = 1.2;
constexpr int kSeparatorCapacity = 8;
// The poll timer as the main window has it.
constexpr UINT kPollTimerId = 1;
constexpr UINT kPollTimerMs = 2000;
constexpr UINT kDeferredMessage = WM_APP + 1;

// One measurement: how long the work took and how many context switches of this
// thread it caused.
struct TCost {
  double ms = 0;
  double switches = 0;
};

const TThreadSwitches& Switches() {
  static const TThreadSwitches switches;
  return switches;
}

TCost Measure(const std::function<void()>& work) {
  const double switches = Switches().Now();
  const double start = NowMs();
  work();
  const double ms = NowMs() - start;
  return {ms, Switches().Now() - switches};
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

// The samples of one kind of work: its times and its switches.
struct TCosts {
  std::vector<double> ms;
  std::vector<double> switches;
  void Add(const TCost& cost) {
    ms.push_back(cost.ms);
    switches.push_back(cost.switches);
  }
};

void PrintTimes(const char* what, const std::vector<double>& samples) {
  const TSummary s = Summarise(samples);
  std::printf("%-48s median %8.3f ms  (min %.3f, p10 %.3f, p90 %.3f, max %.3f)\n", what, s.median,
              s.min, s.p10, s.p90, s.max);
}

void PrintSwitches(const char* what, const std::vector<double>& samples) {
  const TSummary s = Summarise(samples);
  std::printf("%-48s median %6.0f switches  (min %.0f, p10 %.0f, p90 %.0f, max %.0f)\n", what,
              s.median, s.min, s.p10, s.p90, s.max);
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
    Disconnect();
    if (instance_ != 0) DdeUninitialize(instance_);
  }
  bool Open() const { return conversation_ != nullptr; }
  HCONV Conversation() const { return conversation_; }

  // The same DDE work as a pass: a fresh conversation, then the 55 requests.
  size_t RoundOnNewConversation() {
    Disconnect();
    Connect();
    return Round();
  }

  void Disconnect() {
    if (conversation_ != nullptr) DdeDisconnect(conversation_);
    conversation_ = nullptr;
  }

  void Connect() {
    const TDdeString service(instance_, kTBalancerService);
    const TDdeString topic(instance_, kTBalancerTopic);
    CONVCONTEXT context{};
    context.cb = sizeof context;
    context.iCodePage = CP_WINANSI;
    conversation_ = DdeConnect(instance_, service.Get(), topic.Get(), &context);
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

// --- The parts of a pass, each on its own

struct TPart {
  const char* what;
  TCosts costs;
};

void PrintParts(const char* title, int rounds, const std::vector<TPart>& parts) {
  std::printf("\n%s (%d rounds; medians):\n", title, rounds);
  std::printf("  %-52s %10s %10s\n", "", "time (ms)", "switches");
  for (const TPart& part : parts) {
    std::printf("  %-52s %10.3f %10.0f\n", part.what, Summarise(part.costs.ms).median,
                Summarise(part.costs.switches).median);
  }
}

BOOL CALLBACK AnyWindow(HWND, LPARAM) { return TRUE; }

// The parts of a pass, and for comparison the same steps of the bare loop.
void PrintPassParts(int rounds, TBareClient& bare) {
  const std::vector<std::string> items = NamedItems();
  TPart names{"55 item name handles, made and freed"};
  TPart locale{"decimal separator from the regional settings"};
  TPart reset{"reset (conversation check, disconnect)"};
  TPart open{"open (names, connect, conversation info)"};
  TPart checks{"55 conversation checks (CheckConversation)"};
  TPart requests{"55 requests through the link (TTBalancerLink::Request)"};
  TPart conversions{"55 conversions and stores"};
  TPart bareDisconnect{"bare: disconnect"};
  TPart bareConnect{"bare: connect"};
  TPart bareRequests{"bare: 55 requests (handles made beforehand)"};
  TPart queries{"check's 1st call alone: 55 DdeQueryConvInfo"};
  TPart peeks{"check's 2nd call alone: 55 PeekMessageW (DDE range)"};
  TPart windows{"open's EnumThreadWindows alone (before a connect)"};
  int opened = 0;
  for (int round = 0; round < rounds; ++round) {
    names.costs.Add(Measure([&] {
      for (const std::string& item : items) TDdeString handle(DdeInstanceId(), item);
    }));
    locale.costs.Add(Measure([] {
      char text[kSeparatorCapacity] = {};
      GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, kSeparatorCapacity);
    }));
    reset.costs.Add(Measure([] { DdeLink().Reset(kTBalancerService, kTBalancerTopic); }));
    open.costs.Add(Measure([&] { opened += DdeLink().Open([] { return true; }) ? 1 : 0; }));
    checks.costs.Add(Measure([&] {
      for (size_t i = 0; i < items.size(); ++i) DdeLink().CheckConversation();
    }));
    requests.costs.Add(Measure([&] {
      for (const std::string& item : items) DdeLink().Request(item);
    }));
    conversions.costs.Add(Measure([] {
      for (int slot = 0; slot < kSlotCount; ++slot) {
        if (SharedState.ItemNames[slot].empty()) continue;
        SharedState.ItemValues.Write(
            slot, ConvertReceivedText(slot, "91", SharedState.ModeNames, '.'), GetTickCount64());
      }
    }));
    bareDisconnect.costs.Add(Measure([&] { bare.Disconnect(); }));
    bareConnect.costs.Add(Measure([&] { bare.Connect(); }));
    bareRequests.costs.Add(Measure([&] { bare.Round(); }));
    // The calls of a conversation check, on the bare loop's conversation.
    CONVINFO info{};
    info.cb = sizeof info;
    queries.costs.Add(Measure([&] {
      for (size_t i = 0; i < items.size(); ++i) {
        info.cb = sizeof info;
        DdeQueryConvInfo(bare.Conversation(), QID_SYNC, &info);
      }
    }));
    peeks.costs.Add(Measure([&] {
      MSG message;
      for (size_t i = 0; i < items.size(); ++i) {
        PeekMessageW(&message, info.hwnd, WM_DDE_FIRST, WM_DDE_LAST, PM_NOREMOVE);
      }
    }));
    windows.costs.Add(Measure([] { EnumThreadWindows(GetCurrentThreadId(), &AnyWindow, 0); }));
    PumpMessages();
  }
  PrintParts("Parts of a pass, each on its own, beside the same steps of the bare loop", rounds,
             {names, locale, reset, open, checks, requests, conversions, bareDisconnect,
              bareConnect, bareRequests, queries, peeks, windows});
  if (opened != rounds) std::printf("  (the connect failed %d times)\n", rounds - opened);
}

// What the main window's timer handler adds around a pass: the poll timer off and on
// again, and the deferral told that the exchange has ended (nothing waits here).
void PrintWrappedPass(int rounds) {
  const test::THiddenWindow window(L"VantorelPollBenchmarkWindow", &DefWindowProcW);
  TTimer timer(kPollTimerId, kPollTimerMs);
  timer.Attach(window.Get());
  timer.SetEnabled(true);
  Deferral.Attach(window.Get(), kDeferredMessage);
  Deferral.SetBusy(&DdeExchangeRunning);
  SetDdeExchangeEndedHandler([] { Deferral.CallEnded(); });
  TPart plain{"pass alone (PollTBalancer)"};
  TPart wrapped{"pass as the timer handler runs it"};
  TPart timerOnly{"the timer off and on alone (KillTimer, SetTimer)"};
  for (int round = 0; round < rounds; ++round) {
    plain.costs.Add(Measure([] { PollTBalancer(); }));
    PumpMessages();
    wrapped.costs.Add(Measure([&] {
      timer.SetEnabled(false);
      PollTBalancer();
      timer.SetEnabled(true);
    }));
    PumpMessages();
    timerOnly.costs.Add(Measure([&] {
      timer.SetEnabled(false);
      timer.SetEnabled(true);
    }));
    PumpMessages();
  }
  SetDdeExchangeEndedHandler(nullptr);
  Deferral.Detach();
  PrintParts("A pass with the main window's timer handler around it", rounds,
             {plain, wrapped, timerOnly});
}

// --- The messages this thread handles

// Counts, by message, what the thread's message retrieval takes out of its queue
// (posted messages, the timer's among them) and what other threads and processes send
// to its windows, while a hook pair is set.
class TMessageCount {
 public:
  TMessageCount() {
    current_ = this;
    getHook_ = SetWindowsHookExW(WH_GETMESSAGE, &OnGet, nullptr, GetCurrentThreadId());
    sendHook_ = SetWindowsHookExW(WH_CALLWNDPROC, &OnSend, nullptr, GetCurrentThreadId());
  }
  TMessageCount(const TMessageCount&) = delete;
  TMessageCount& operator=(const TMessageCount&) = delete;
  ~TMessageCount() {
    if (getHook_) UnhookWindowsHookEx(getHook_);
    if (sendHook_) UnhookWindowsHookEx(sendHook_);
    current_ = nullptr;
  }
  bool Set() const { return getHook_ != nullptr && sendHook_ != nullptr; }
  // Per message name: taken out of the queue, looked at and left there, sent.
  struct TCounts {
    double removed = 0, peeked = 0, sent = 0;
  };
  std::map<std::string, TCounts> counts;

 private:
  static LRESULT CALLBACK OnGet(int code, WPARAM removal, LPARAM parameter) {
    if (code >= 0 && current_ != nullptr) {
      const auto* message = reinterpret_cast<const MSG*>(parameter);
      TCounts& counts = current_->counts[Name(message->message)];
      (removal == PM_REMOVE ? counts.removed : counts.peeked) += 1;
    }
    return CallNextHookEx(nullptr, code, removal, parameter);
  }
  static LRESULT CALLBACK OnSend(int code, WPARAM wParam, LPARAM parameter) {
    if (code >= 0 && current_ != nullptr) {
      const auto* message = reinterpret_cast<const CWPSTRUCT*>(parameter);
      current_->counts[Name(message->message)].sent += 1;
    }
    return CallNextHookEx(nullptr, code, wParam, parameter);
  }

  static std::string Name(UINT message) {
    static const std::map<UINT, const char*> names = {
        {WM_DDE_INITIATE, "WM_DDE_INITIATE"},
        {WM_DDE_TERMINATE, "WM_DDE_TERMINATE"},
        {WM_DDE_ADVISE, "WM_DDE_ADVISE"},
        {WM_DDE_UNADVISE, "WM_DDE_UNADVISE"},
        {WM_DDE_ACK, "WM_DDE_ACK"},
        {WM_DDE_DATA, "WM_DDE_DATA"},
        {WM_DDE_REQUEST, "WM_DDE_REQUEST"},
        {WM_DDE_POKE, "WM_DDE_POKE"},
        {WM_DDE_EXECUTE, "WM_DDE_EXECUTE"},
        {WM_TIMER, "WM_TIMER"},
        {WM_NCCREATE, "WM_NCCREATE"},
        {WM_CREATE, "WM_CREATE"},
        {WM_DESTROY, "WM_DESTROY"},
        {WM_NCDESTROY, "WM_NCDESTROY"},
        {WM_MOVE, "WM_MOVE"},
        {WM_SIZE, "WM_SIZE"},
        {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
    };
    const auto found = names.find(message);
    if (found != names.end()) return found->second;
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X", message);
    return text;
  }

  static TMessageCount* current_;
  HHOOK getHook_ = nullptr;
  HHOOK sendHook_ = nullptr;
};

TMessageCount* TMessageCount::current_ = nullptr;

std::map<std::string, TMessageCount::TCounts> CountMessages(int rounds,
                                                            const std::function<void()>& work) {
  TMessageCount count;
  if (!count.Set()) return {};
  for (int round = 0; round < rounds; ++round) {
    work();
    PumpMessages();
  }
  return count.counts;
}

void PrintMessages(int rounds, TBareClient& bare) {
  const auto pass = CountMessages(rounds, [] { PollTBalancer(); });
  const auto loop = CountMessages(rounds, [&] { bare.RoundOnNewConversation(); });
  std::printf(
      "\nMessages of this thread per pass and per bare round on a new conversation (%d of\n"
      "each, the message loop's work between them included; taken from the queue / looked\n"
      "at and left / sent to its windows by other threads):\n",
      rounds);
  std::set<std::string> names;
  for (const auto& [name, counts] : pass) names.insert(name);
  for (const auto& [name, counts] : loop) names.insert(name);
  if (names.empty()) std::printf("  (the hooks could not be set)\n");
  const auto row = [&](const std::map<std::string, TMessageCount::TCounts>& counts,
                       const std::string& name) {
    const auto found = counts.find(name);
    const TMessageCount::TCounts c =
        found == counts.end() ? TMessageCount::TCounts{} : found->second;
    std::printf(" %7.1f /%6.1f /%6.1f", c.removed / rounds, c.peeked / rounds, c.sent / rounds);
  };
  std::printf("  %-18s %-24s   %-24s\n", "", "pass", "bare round");
  for (const std::string& name : names) {
    std::printf("  %-18s", name.c_str());
    row(pass, name);
    std::printf("  ");
    row(loop, name);
    std::printf("\n");
  }
}

// --- What a pass wakes beside this thread

struct TOthers {
  std::optional<unsigned> server;   // the wineserver
  std::optional<unsigned> standIn;  // the stand-in's Linux process
  double Server() const { return Sum(server); }
  double StandIn() const { return Sum(standIn); }

 private:
  static double Sum(std::optional<unsigned> pid) {
    if (!pid) return 0;
    double total = 0;
    for (const soak::TLinuxThread& thread : soak::LinuxThreads(*pid)) {
      total += thread.switches.Total();
    }
    return total;
  }
};

// The switches of the wineserver and of the stand-in while `work` runs `rounds` times,
// per round.
std::pair<double, double> OthersPerRound(const TOthers& others, int rounds,
                                         const std::function<void()>& work) {
  const double server = others.Server();
  const double standIn = others.StandIn();
  for (int round = 0; round < rounds; ++round) {
    work();
    PumpMessages();
  }
  return {(others.Server() - server) / rounds, (others.StandIn() - standIn) / rounds};
}

void PrintOthers(int rounds, TBareClient& bare) {
  if (!soak::UnderWine()) return;
  TOthers others;
  others.server = soak::WineServerPid();
  // One stand-in serves a session.
  const std::vector<unsigned> standIns = soak::LinuxProcessesOf(L"tbannav.exe");
  if (standIns.size() == 1) others.standIn = standIns.front();
  std::printf(
      "\nWhat a pass wakes beside this thread, under Wine: the Linux switches of the\n"
      "wineserver (pid %u; every Win32 call that asks it wakes it) and of the stand-in\n"
      "(pid %u), per round over %d rounds of each, and as long idle (the session's own):\n",
      others.server.value_or(0), others.standIn.value_or(0), rounds);
  const double start = NowMs();
  const auto pass = OthersPerRound(others, rounds, [] { PollTBalancer(); });
  const double passMs = (NowMs() - start) / rounds;
  const auto loop = OthersPerRound(others, rounds, [&] { bare.RoundOnNewConversation(); });
  const auto idle =
      OthersPerRound(others, rounds, [&] { Sleep(static_cast<DWORD>(passMs + 0.5)); });
  std::printf("  %-44s %12s %12s\n", "", "wineserver", "stand-in");
  std::printf("  %-44s %12.0f %12.0f\n", "full pass", pass.first, pass.second);
  std::printf("  %-44s %12.0f %12.0f\n", "bare loop, new conversation + 55 requests", loop.first,
              loop.second);
  std::printf("  %-44s %12.0f %12.0f\n", "idle for as long as a pass", idle.first, idle.second);
  if (loop.first - idle.first > 0) {
    std::printf("  ratio pass / bare, the session's idle share taken off: wineserver %.2f",
                (pass.first - idle.first) / (loop.first - idle.first));
    if (loop.second - idle.second > 0) {
      std::printf(", stand-in %.2f", (pass.second - idle.second) / (loop.second - idle.second));
    }
    std::printf("\n");
  }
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

void PrintRatios(const char* what, const TSummary& pass, const TSummary& loop, const char* unit) {
  std::printf("%s of the medians: %.2f (goal: at most %.1f); of the minima: %.2f%s\n", what,
              loop.median > 0 ? pass.median / loop.median : 0, kGoalRatio,
              loop.min > 0 ? pass.min / loop.min : 0, unit);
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
    bare.RoundOnNewConversation();
    PumpMessages();
  }
  // Alternating, so that all three see the same load of the machine.
  TCosts pass, loop, connectLoop;
  size_t answered = 0;
  for (int round = 0; round < passes; ++round) {
    pass.Add(Measure([] { PollTBalancer(); }));
    PumpMessages();
    loop.Add(Measure([&] { answered = bare.Round(); }));
    PumpMessages();
    connectLoop.Add(Measure([&] { bare.RoundOnNewConversation(); }));
    PumpMessages();
  }
  const size_t requests = NamedItems().size();
  std::printf("%d passes against the stand-in (connected: %s; bare loop answers: %zu of %zu)\n\n",
              passes, SharedState.Connected ? "yes" : "no", answered, requests);
  std::printf("Time:\n");
  PrintTimes("full pass (PollTBalancer)", pass.ms);
  PrintTimes("bare DDEML loop, 55 requests", loop.ms);
  PrintRatios("ratio to it,", Summarise(pass.ms), Summarise(loop.ms), "");
  // A pass opens a conversation of its own each time; the same DDE work, bare:
  PrintTimes("bare DDEML loop, new conversation + 55 requests", connectLoop.ms);
  PrintRatios("ratio to it,", Summarise(pass.ms), Summarise(connectLoop.ms), "");

  std::printf("\nContext switches of this thread, counted by %s:\n", Switches().SourceName());
  PrintSwitches("full pass (PollTBalancer)", pass.switches);
  PrintSwitches("bare DDEML loop, 55 requests", loop.switches);
  PrintSwitches("bare DDEML loop, new conversation + 55 requests", connectLoop.switches);
  const TSummary passSwitches = Summarise(pass.switches);
  const TSummary connectSwitches = Summarise(connectLoop.switches);
  PrintRatios("wake-up ratio, pass / bare loop on a new conversation,", passSwitches,
              connectSwitches, "");
  std::printf("per request (medians / %zu): pass %.1f, bare loop on a new conversation %.1f\n",
              requests, passSwitches.median / static_cast<double>(requests),
              connectSwitches.median / static_cast<double>(requests));
  if (const std::optional<soak::TLinuxThreadId> thread = soak::ThisLinuxThread()) {
    if (const std::optional<soak::TSwitches> status =
            soak::LinuxThreadSwitches(thread->pid, thread->tid)) {
      std::printf(
          "(this thread is Linux thread %u of process %u; its status file says %.0f\n"
          " voluntary and %.0f involuntary switches so far)\n",
          thread->tid, thread->pid, status->voluntary, status->involuntary);
    }
  }

  PrintPassParts(passes, bare);
  PrintWrappedPass(passes);
  PrintMessages(passes, bare);
  PrintOthers(passes, bare);
  std::pair<int, std::set<DWORD>> counts;
  EnumWindows(&CountWindow, reinterpret_cast<LPARAM>(&counts));
  std::printf("\nA connect's initiate reaches %d top-level windows of %zu processes.\n",
              counts.first, counts.second.size());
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
