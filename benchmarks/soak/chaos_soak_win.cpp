// A chaos soak of the whole program: Vantorel.exe runs for a given time against both
// stand-ins while faults come one after another, at random from a printed seed: the
// server ended or killed and restarted, one item silent, the server refusing, values
// changing, alarms raised and cleared, the display's opens or writes failing for a
// while, a write blocking for seconds, log-offs cancelled or not, sleep and resume;
// between them the window is clicked and the delay changed. Every time it checks what a
// user would, from the display's transcript and the server's log, and once a minute it
// samples what the program's process holds beside a bare window program. Prints
// figures, asserts nothing.
//   chaos_soak.exe [--minutes M | --quick] [--seed S] [--lasting] [--sample-seconds N]
//                  [--faults n,n,...] [--keep <folder>]
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "benchmarks/soak/process_probe_win.h"
#include "benchmarks/soak/soak_figures.h"
#include "benchmarks/soak/soak_world_win.h"
#include "vfd/screen_texts.h"
#include "vfd/splash.h"

namespace vantorel::soak {
namespace {

constexpr double kDefaultMinutes = 30;
constexpr double kQuickMinutes = 2;
constexpr int kDefaultSampleSeconds = 60;
constexpr double kMsPerSecond = 1000;
constexpr double kMsPerMinute = 60000;
constexpr DWORD kStepMs = 25;

// What a user expects to see.
constexpr double kShownWithinMs = 15000;    // an alarm, "No contact", values again
constexpr double kReopenedWithinMs = 2000;  // the display after the library works again
constexpr double kExitWithinMs = 5000;      // the program after its close
// How long a watch waits before it counts as missed.
constexpr double kWatchMs = 60000;
constexpr DWORD kExitWaitMs = 30000;
constexpr DWORD kServerStartMs = 30000;
// The program's first start: the window, the first pass, the first item.
constexpr double kSettleMs = 20000;
// No new episode when less than this is left (a quarter of a short run).
constexpr double kEpisodeRoomMs = 75000;
constexpr double kEpisodeRoomShare = 0.25;
// A log-off that ends the program restarts it; not more often than this.
constexpr double kLifeMinMs = 8 * kMsPerMinute;

constexpr char kSetText[] = "iMONVFD_SetText";
constexpr char kNoControl[] = "[Display]\r\n";

// Items that a slow server leaves silent: none is a temperature, so that every
// temperature on the display comes from an item the server answers.
const char* const kSlowSilentCandidates[] = {"tempname(3)", "channel_pwm(2)", "flow_value(1)",
                                             "mode(1)"};
// Every answer late by this much, and by the second while one item is silent: a pass
// of about 14 s, and one of about 15 s with its time-out.
constexpr int kSlowAnswerMs = 250;
constexpr int kSlowAnswerWithSilenceMs = 100;

// Not mode(3), the pass's last request: a server that ends each conversation after 55
// requests ends it 100 ms after that one, answered or not, so it never times out.
const char* const kSilentCandidates[] = {
    "temp(0)", "temp(7)", "tempname(3)", "channel_pwm(2)", "flow_value(1)", "alarm", "mode(1)"};

std::array<bool, kFaultCount> AllFaults() {
  std::array<bool, kFaultCount> all;
  all.fill(true);
  return all;
}

struct TOptions {
  double minutes = kDefaultMinutes;
  unsigned seed = 0;
  bool seedGiven = false;
  bool lasting = false;
  int sampleSeconds = kDefaultSampleSeconds;
  std::wstring keep;
  // The faults that may come, by their number in the list printed at the end.
  std::array<bool, kFaultCount> faults = AllFaults();
};

// --- what the display shows

bool Shown(const TDisplayCall& call) {
  return call.call.function == kSetText && call.call.result == "1" && !call.splash;
}

bool ShowsAlarm(const TDisplayCall& call) {
  return Shown(call) && call.call.arg1 == kHardwareError;
}

bool ShowsNoContact(const TDisplayCall& call) {
  return Shown(call) && call.call.arg1 == kNoContactLine1;
}

// An item with its values: none of the program's own texts.
bool ShowsValues(const TDisplayCall& call) {
  if (!Shown(call)) return false;
  const std::string& line = call.call.arg1;
  return !line.empty() && line != kNoContactLine1 && line != kHardwareError &&
         line != kPreparingText && line != kNothingSelected;
}

// A check waiting for the display's answer.
struct TWatch {
  TCheck* check;
  double fromTick;
  bool (*answer)(const TDisplayCall&);
};

struct TSampleRow {
  double minutes = 0;
  int life = 0;
  TProcessSample program;
  TProcessSample bare;
};

class TSoak {
 public:
  TSoak(const TOptions& options)
      : options_(options), random_(options.seed), world_(!options.lasting) {}

  int Run();

 private:
  // --- time
  double Elapsed() const { return TickMs() - startTick_; }
  double Left() const { return options_.minutes * kMsPerMinute - Elapsed(); }
  void Idle(double ms);
  void AwaitWatches();
  void Observe();
  void Sample();

  // --- checks
  TCheck& CheckNamed(const std::string& name, double limitMs);
  void Watch(const std::string& name, double limitMs, double fromTick,
             bool (*answer)(const TDisplayCall&));
  void CheckSettings(const char* when);
  void CheckExit(const char* how, double closedAt);

  // --- what happens
  void Episode(TFault fault);
  void ServerLoss(bool kill);
  void ServerBehaves(TFault fault);
  void AlarmEpisode();
  void DisplayFails(const std::string& control, const char* what);
  void DisplayBlocks();
  void LogOff(bool cancelled);
  void SleepAndResume();
  void SlowServer();
  void SlowPhase(const std::string& what);
  void LightEvents();
  void RestartIfEnded();
  void ClickSomeBox();
  bool RestartProgram();

  // --- output
  void Say(const char* format, ...);
  void PrintFigures() const;
  void PrintResources() const;

  TOptions options_;
  std::mt19937 random_;
  TWorld world_;
  TServerPlan plan_;
  TChoices choices_;
  test::TChildProcess bare_;
  double startTick_ = 0;
  double lifeStartTick_ = 0;
  double nextSampleTick_ = 0;
  std::map<std::string, TCheck> checks_;
  std::vector<std::string> checkOrder_;
  std::vector<TWatch> watches_;
  // Sees every display call while a phase looks at all of them (the slow server's).
  std::function<void(const TDisplayCall&)> phaseSees_;
  std::array<int, kFaultCount> injected_{};
  int clicks_ = 0;
  int clicksNotTaken_ = 0;
  int delayChanges_ = 0;
  int windowShows_ = 0;
  std::vector<DWORD> unaskedEnds_;  // exit codes of the program's ends that nobody asked for
  std::vector<TSampleRow> samples_;
};

void TSoak::Say(const char* format, ...) {
  std::printf("[%6.1f s] ", Elapsed() / kMsPerSecond);
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::printf("\n");
  std::fflush(stdout);
}

// --- time and observation

void TSoak::Observe() {
  world_.ReadOn([&](const TDisplayCall& call) {
    if (phaseSees_) phaseSees_(call);
    for (auto watch = watches_.begin(); watch != watches_.end();) {
      if (call.tickMs >= watch->fromTick && watch->answer(call)) {
        watch->check->Took(call.tickMs - watch->fromTick);
        watch = watches_.erase(watch);
      } else {
        ++watch;
      }
    }
  });
  const double now = TickMs();
  for (auto watch = watches_.begin(); watch != watches_.end();) {
    if (now - watch->fromTick > kWatchMs) {
      watch->check->Missed();
      Say("missed: %s", watch->check->Name().c_str());
      watch = watches_.erase(watch);
    } else {
      ++watch;
    }
  }
  if (now >= nextSampleTick_) Sample();
}

void TSoak::Idle(double ms) {
  const double until = TickMs() + ms;
  do {
    Observe();
    Sleep(kStepMs);
  } while (TickMs() < until);
}

void TSoak::AwaitWatches() {
  while (!watches_.empty()) Idle(kStepMs);
}

void TSoak::Sample() {
  nextSampleTick_ += options_.sampleSeconds * kMsPerSecond;
  TSampleRow row;
  row.minutes = Elapsed() / kMsPerMinute;
  row.life = world_.Life();
  if (!SampleProcess(world_.ProgramId(), row.program) || !SampleProcess(bare_.Id(), row.bare)) {
    return;
  }
  samples_.push_back(row);
}

// --- checks

TCheck& TSoak::CheckNamed(const std::string& name, double limitMs) {
  auto found = checks_.find(name);
  if (found == checks_.end()) {
    found = checks_.emplace(name, TCheck(name, limitMs)).first;
    checkOrder_.push_back(name);
  }
  return found->second;
}

void TSoak::Watch(const std::string& name, double limitMs, double fromTick,
                  bool (*answer)(const TDisplayCall&)) {
  watches_.push_back({&CheckNamed(name, limitMs), fromTick, answer});
}

void TSoak::CheckSettings(const char* when) {
  const bool held = SettingsHold(world_.SavedSettings(), choices_);
  CheckNamed(std::string("settings saved are the ones chosen (") + when + ")", 0).Held(held);
  if (!held) {
    std::string saved = world_.SavedSettings();
    for (char& c : saved) c = c == '\r' || c == '\n' ? ' ' : c;
    Say("settings saved differ from the choices (%s): chose %s; saved %s", when,
        Describe(choices_).c_str(), saved.c_str());
  }
}

void TSoak::CheckExit(const char* how, double closedAt) {
  DWORD exitCode = 1;
  TCheck& check = CheckNamed(std::string("exit code 0 within 5 s of ") + how, kExitWithinMs);
  if (!world_.WaitForExit(kExitWaitMs, exitCode)) {
    check.Missed();
    Say("the program did not end within %lu ms of %s", static_cast<unsigned long>(kExitWaitMs),
        how);
    world_.KillProgram();
    return;
  }
  const double took = TickMs() - closedAt;
  if (exitCode != 0) {
    check.Missed();
    Say("the program ended with exit code %lu", static_cast<unsigned long>(exitCode));
    return;
  }
  check.Took(took);
  Say("ended with exit code 0, %.0f ms after %s", took, how);
}

// --- the episodes

void TSoak::Episode(TFault fault) {
  ++injected_[static_cast<std::size_t>(fault)];
  Say("%s", InfoOf(fault).name);
  switch (fault) {
    case TFault::ServerEnded:
      return ServerLoss(false);
    case TFault::ServerKilled:
      return ServerLoss(true);
    case TFault::ItemSilent:
    case TFault::ServerRefusing:
      return ServerBehaves(fault);
    case TFault::ValuesChanged:
      ChangeValues(random_, plan_);
      world_.Serve(plan_);
      return;
    case TFault::Alarm:
      return AlarmEpisode();
    case TFault::DisplayWritesFail:
      return DisplayFails("[Display]\r\nWriteFailEvery=1\r\n", "writes failing");
    case TFault::DisplayOpensFail:
      // The first write fails, so that the program closes the display and reopens it.
      return DisplayFails("[Display]\r\nInitFail=always\r\nWriteFailAt=1\r\n", "opens failing");
    case TFault::DisplayWriteBlocks:
      return DisplayBlocks();
    case TFault::LogOffCancelled:
      return LogOff(true);
    case TFault::LogOffEnded:
      return LogOff(false);
    case TFault::SleepResume:
      return SleepAndResume();
    case TFault::ServerSlow:
      return SlowServer();
  }
}

void TSoak::ServerLoss(bool kill) {
  const char* how = kill ? "killed" : "ended";
  world_.HoldServerDown();
  const double lostAt = TickMs();
  kill ? world_.KillServers() : world_.EndServers();
  Watch(std::string("\"No contact\" within 15 s of the server ") + how, kShownWithinMs, lostAt,
        &ShowsNoContact);
  AwaitWatches();
  Idle(Between(random_, 0, 10) * kMsPerSecond);
  world_.ReleaseServer();
  const double backAt = world_.StartServer(kServerStartMs);
  if (backAt < 0) {
    Say("the server did not come back");
    return;
  }
  Watch(std::string("values within 15 s of the server's return (") + how + ")", kShownWithinMs,
        backAt, &ShowsValues);
  AwaitWatches();
}

void TSoak::ServerBehaves(TFault fault) {
  const bool silent = fault == TFault::ItemSilent;
  const char* what = silent ? "one item silent" : "the server refusing";
  if (silent) {
    plan_.silentItem =
        kSilentCandidates[Between(random_, 0, static_cast<int>(std::size(kSilentCandidates)) - 1)];
    Say("  silent: %s", plan_.silentItem.c_str());
  } else {
    plan_.refuse = true;
  }
  world_.Serve(plan_);
  // Contact rests on the alarm item alone: any other silent item leaves it, and the
  // display goes on showing values.
  if (silent && plan_.silentItem != "alarm") {
    Watch(std::string("values on, with ") + what, kShownWithinMs, TickMs(), &ShowsValues);
  } else {
    Watch(std::string("\"No contact\" within 15 s of ") + what, kShownWithinMs, TickMs(),
          &ShowsNoContact);
  }
  AwaitWatches();
  Idle(Between(random_, 0, 10) * kMsPerSecond);
  plan_.silentItem.clear();
  plan_.refuse = false;
  world_.Serve(plan_);
  Watch(std::string("values within 15 s of the end of ") + what, kShownWithinMs, TickMs(),
        &ShowsValues);
  AwaitWatches();
}

void TSoak::AlarmEpisode() {
  plan_.alarm = std::to_string(Between(random_, 1, 255));
  world_.Serve(plan_);
  Watch("alarm on the display within 15 s", kShownWithinMs, TickMs(), &ShowsAlarm);
  AwaitWatches();
  Idle(Between(random_, 0, 10) * kMsPerSecond);
  plan_.alarm = "0";
  world_.Serve(plan_);
  Watch("values within 15 s of the alarm's end", kShownWithinMs, TickMs(), &ShowsValues);
  AwaitWatches();
}

void TSoak::DisplayFails(const std::string& control, const char* what) {
  world_.Control(control);
  Idle(Between(random_, 3, 20) * kMsPerSecond);
  world_.Control(kNoControl);
  // Reopened, and written: the first item the display shows again.
  Watch(std::string("display reopened within 2 s of the library working (") + what + ")",
        kReopenedWithinMs, TickMs(), &Shown);
  AwaitWatches();
}

void TSoak::DisplayBlocks() {
  const int blockMs = Between(random_, 2, 8) * static_cast<int>(kMsPerSecond);
  Say("  each write waits %d ms", blockMs);
  world_.Control("[Display]\r\nWriteBlockMs=" + std::to_string(blockMs) + "\r\n");
  const double from = TickMs();
  // A pass asks whether the display is open right before it writes: once a call after
  // the change is seen, the pass's write waits, and the next pass must not.
  bool called = false;
  while (!called && TickMs() - from < kWatchMs) {
    world_.ReadOn([&](const TDisplayCall& call) { called = called || call.tickMs >= from; });
    Sleep(kStepMs);
  }
  world_.Control(kNoControl);
  Idle(blockMs + kMsPerSecond);
}

void TSoak::LogOff(bool cancelled) {
  const LRESULT answer = world_.Broadcast(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  CheckNamed("log-off query answered yes", 0).Held(answer == TRUE);
  CheckSettings("log-off");
  Idle(Between(random_, 500, 3000));
  if (cancelled) {
    world_.Broadcast(WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    Watch("values within 15 s of a cancelled log-off", kShownWithinMs, TickMs(), &ShowsValues);
    AwaitWatches();
    return;
  }
  const double closedAt = TickMs();
  world_.Broadcast(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  CheckExit("the end of the session", closedAt);
  if (!RestartProgram()) Say("the program did not start again");
}

void TSoak::SleepAndResume() {
  world_.Broadcast(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  Idle(Between(random_, 3, 20) * kMsPerSecond);
  world_.Broadcast(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  Watch("values within 15 s of resume", kShownWithinMs, TickMs(), &ShowsValues);
  AwaitWatches();
}

// A server that answers late, then late with one item silent: while it answers, the
// display shows every temperature with its value and never "No contact".
void TSoak::SlowServer() {
  plan_.answerDelayMs = kSlowAnswerMs;
  world_.Serve(plan_);
  SlowPhase("every answer " + std::to_string(kSlowAnswerMs) + " ms late");
  plan_.answerDelayMs = kSlowAnswerWithSilenceMs;
  plan_.silentItem = kSlowSilentCandidates[Between(
      random_, 0, static_cast<int>(std::size(kSlowSilentCandidates)) - 1)];
  // The conversation kept: the silent item, asked last, then costs its time-out.
  plan_.endEachPass = false;
  Say("  silent: %s", plan_.silentItem.c_str());
  world_.Serve(plan_);
  SlowPhase("every answer " + std::to_string(kSlowAnswerWithSilenceMs) + " ms late, one silent");
  plan_.answerDelayMs = 0;
  plan_.silentItem.clear();
  plan_.endEachPass = true;
  world_.Serve(plan_);
  Watch("values within 15 s of the end of a slow server", kShownWithinMs, TickMs(), &ShowsValues);
  AwaitWatches();
}

void TSoak::SlowPhase(const std::string& what) {
  const double from = TickMs();
  int noContact = 0;
  int noData = 0;
  int screens = 0;
  phaseSees_ = [&](const TDisplayCall& call) {
    if (call.tickMs < from || !Shown(call)) return;
    ++screens;
    if (ShowsNoContact(call)) ++noContact;
    if (ShowsNoDataTemperature(call.call.arg2)) ++noData;
  };
  // Three passes of the slow server or so.
  Idle(Between(random_, 40, 55) * kMsPerSecond);
  phaseSees_ = nullptr;
  Say("  %s: %d screens, %d \"No contact\", %d with a no-data temperature", what.c_str(), screens,
      noContact, noData);
  CheckNamed("no \"No contact\", " + what, 0).Held(screens > 0 && noContact == 0);
  CheckNamed("no no-data temperature, " + what, 0).Held(screens > 0 && noData == 0);
}

void TSoak::RestartIfEnded() {
  const std::optional<DWORD> exitCode = world_.EndedUnasked();
  if (!exitCode) return;
  unaskedEnds_.push_back(*exitCode);
  Say("the program ended by itself, exit code 0x%lx; started again",
      static_cast<unsigned long>(*exitCode));
  if (!RestartProgram()) Say("the program did not start again");
}

bool TSoak::RestartProgram() {
  if (!world_.StartProgram()) return false;
  lifeStartTick_ = TickMs();
  ++windowShows_;
  Idle(kSettleMs);
  return true;
}

// --- between the episodes: what a user does in the window

void TSoak::ClickSomeBox() {
  int selected = 0;
  for (bool item : choices_.items) selected += item ? 1 : 0;
  const int box = Between(random_, 0, kItemBoxes - 1);
  auto& item = choices_.items[static_cast<std::size_t>(box)];
  if (item && selected == 1) return;  // one item stays: an empty rotation shows no values
  const bool checked = world_.ClickBox(box);
  ++clicks_;
  if (checked == item) ++clicksNotTaken_;
  item = checked;
}

void TSoak::LightEvents() {
  const int events = Between(random_, 0, 3);
  for (int i = 0; i < events; ++i) {
    switch (Between(random_, 0, 5)) {
      case 0:
      case 1:
      case 2:
        ClickSomeBox();
        break;
      case 3:
      case 4: {
        const int delay = Between(random_, 1, 50);
        if (world_.TypeDelay(delay)) {
          choices_.delay = delay;
          ++delayChanges_;
        }
        break;
      }
      default:
        // To the tray and back, as a user leaves the window and returns to it.
        world_.GoToTray();
        Idle(Between(random_, 200, 2000));
        world_.ShowWindowFromTray();
        ++windowShows_;
        break;
    }
    Idle(Between(random_, 100, 1500));
  }
}

// --- the run

int TSoak::Run() {
  std::printf(
      "Chaos soak: seed %u, %.1f minutes, %d-bit build, the server %s\n", options_.seed,
      options_.minutes, static_cast<int>(sizeof(void*) * 8),
      options_.lasting ? "keeps each conversation" : "ends each conversation after its pass");
  ChangeValues(random_, plan_);
  for (auto& item : choices_.items) item = Between(random_, 0, 3) != 0;
  choices_.items[0] = true;
  choices_.delay = Between(random_, 1, 50);
  choices_.splash = Between(random_, 0, 1) == 1;
  test::TProcessOptions bare;
  bare.program = test::BinFolder() + L"soak_bare_window.exe";
  if (!world_.Prepare(choices_, plan_) || !bare_.Start(bare)) {
    std::printf("cannot prepare the run folder or start the bare window program\n");
    return 1;
  }
  startTick_ = TickMs();
  nextSampleTick_ = startTick_;
  if (world_.StartServer(kServerStartMs) < 0 || !RestartProgram()) {
    std::printf("the server or the program did not start\n");
    return 1;
  }
  const double room = std::min(kEpisodeRoomMs, options_.minutes * kMsPerMinute * kEpisodeRoomShare);
  while (Left() > room) {
    std::array<bool, kFaultCount> allowed = options_.faults;
    allowed[static_cast<std::size_t>(TFault::LogOffEnded)] =
        allowed[static_cast<std::size_t>(TFault::LogOffEnded)] &&
        TickMs() - lifeStartTick_ > std::min(kLifeMinMs, options_.minutes * kMsPerMinute / 2);
    Episode(DrawFault(random_, allowed));
    RestartIfEnded();
    LightEvents();
    Idle(Between(random_, 2, 8) * kMsPerSecond);
  }
  Idle(std::max(0.0, Left()));
  Sample();
  const double closedAt = TickMs();
  PostMessageW(world_.MainWindow(), WM_CLOSE, 0, 0);
  CheckExit("the close", closedAt);
  CheckSettings("close");
  PostMessageW(test::WaitForWindow(bare_.Id(), L"VantorelSoakBareWindow", 0), WM_CLOSE, 0, 0);
  bare_.WaitForExit(kExitWaitMs);
  if (!options_.keep.empty()) world_.KeepLogs(options_.keep);
  PrintFigures();
  PrintResources();
  return 0;
}

void TSoak::PrintFigures() const {
  std::printf("\nFaults injected (seed %u, %.1f minutes):\n", options_.seed,
              Elapsed() / kMsPerMinute);
  int total = 0;
  for (const TFaultInfo& info : kFaults) {
    const int count = injected_[static_cast<std::size_t>(info.fault)];
    total += count;
    std::printf("  %2d %-32s %4d\n", static_cast<int>(info.fault) + 1, info.name, count);
  }
  std::printf("     %-32s %4d\n", "all", total);
  std::printf(
      "  between them: %d check box clicks (%d not taken), %d delay changes, %d window "
      "showings\n",
      clicks_, clicksNotTaken_, delayChanges_, windowShows_);
  std::printf("\nChecks:\n  %-72s %6s %6s %6s %9s %9s\n", "check", "count", "within", "missed",
              "worst ms", "mean ms");
  for (const std::string& name : checkOrder_) {
    const TCheck& check = checks_.at(name);
    if (check.LimitMs() > 0) {
      std::printf("  %-72s %6d %6d %6d %9.0f %9.0f\n", name.c_str(), check.Count(),
                  check.WithinLimit(), check.MissedCount(), check.WorstMs(), check.MeanMs());
    } else {
      std::printf("  %-72s %6d %6d %6d %9s %9s\n", name.c_str(), check.Count(), check.WithinLimit(),
                  check.MissedCount(), "-", "-");
    }
  }
  const TLogCounts& counts = world_.Counts();
  std::printf(
      "\nServer: %d starts that listened, %d starts ended at once; %d conversations, %d "
      "connects refused, %d ended by the server; %d requests, %d unanswered\n",
      counts.serverStarts, counts.duplicateStarts, counts.conversations, counts.refusedConnects,
      counts.endedByServer, counts.requests, counts.unanswered);
  std::printf("Display: %d writes, %d failed; %d opens failed; program lives: %d\n",
              counts.displayWrites, counts.failedWrites, counts.failedOpens, world_.Life());
  std::printf("The program ended by itself %zu times", unaskedEnds_.size());
  for (DWORD code : unaskedEnds_)
    std::printf(" (exit code 0x%lx)", static_cast<unsigned long>(code));
  std::printf("\n");
}

void TSoak::PrintResources() const {
  std::printf("\nResources every %d s (program | bare window program):\n", options_.sampleSeconds);
  std::printf("  %7s %4s %11s %7s %5s %5s | %11s %7s %5s %5s\n", "minute", "life", "private KB",
              "handles", "USER", "GDI", "private KB", "handles", "USER", "GDI");
  for (const TSampleRow& row : samples_) {
    std::printf("  %7.1f %4d %11.0f %7.0f %5.0f %5.0f | %11.0f %7.0f %5.0f %5.0f\n", row.minutes,
                row.life, row.program.privateKb, row.program.handles, row.program.userObjects,
                row.program.gdiObjects, row.bare.privateKb, row.bare.handles, row.bare.userObjects,
                row.bare.gdiObjects);
  }
  // The first sample of each life is its start-up, not growth.
  const auto growth = [&](double (*value)(const TProcessSample&), bool program) {
    std::vector<TPoint> points;
    int life = -1;
    for (const TSampleRow& row : samples_) {
      const int rowLife = program ? row.life : 0;
      const bool first = rowLife != life;
      life = rowLife;
      if (first) continue;
      points.push_back({row.minutes, rowLife, value(program ? row.program : row.bare)});
    }
    const TGrowth g = GrowthPerHour(points);
    return g.known ? g.perHour : 0.0;
  };
  using TValue = double (*)(const TProcessSample&);
  const TValue values[] = {[](const TProcessSample& s) { return s.privateKb; },
                           [](const TProcessSample& s) { return s.handles; },
                           [](const TProcessSample& s) { return s.userObjects; },
                           [](const TProcessSample& s) { return s.gdiObjects; }};
  std::printf("  %12s %11.0f %7.1f %5.1f %5.1f | %11.0f %7.1f %5.1f %5.1f\n",
              "per hour:", growth(values[0], true), growth(values[1], true),
              growth(values[2], true), growth(values[3], true), growth(values[0], false),
              growth(values[1], false), growth(values[2], false), growth(values[3], false));
  if (!samples_.empty()) {
    const TProcessSample& s = samples_.back().program;
    std::printf("  (handles %s; USER %s; GDI %s)\n",
                s.handlesProbed ? "counted by trying each handle value: Wine counts none"
                                : "as the system counts them",
                s.userCountedAsWindows ? "counted as the process's windows: Wine has no count"
                                       : "as the system counts them",
                s.gdiUnknown     ? "not known: Wine counts none"
                : s.gdiFromTable ? "counted in the process's GDI handle table: Wine has no count"
                                 : "as the system counts them");
  }
}

bool ParseOptions(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--minutes") == 0 && hasValue) {
      options.minutes = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      options.minutes = kQuickMinutes;
    } else if (std::strcmp(argv[i], "--seed") == 0 && hasValue) {
      options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      options.seedGiven = true;
    } else if (std::strcmp(argv[i], "--lasting") == 0) {
      options.lasting = true;
    } else if (std::strcmp(argv[i], "--sample-seconds") == 0 && hasValue) {
      options.sampleSeconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--faults") == 0 && hasValue) {
      // A comma-separated list of numbers from 1, as the list at the end counts them.
      options.faults.fill(false);
      for (char* item = std::strtok(argv[++i], ","); item; item = std::strtok(nullptr, ",")) {
        const int number = std::atoi(item);
        if (number < 1 || number > static_cast<int>(kFaultCount)) return false;
        options.faults[static_cast<std::size_t>(number - 1)] = true;
      }
    } else if (std::strcmp(argv[i], "--keep") == 0 && hasValue) {
      const char* folder = argv[++i];
      options.keep.assign(folder, folder + std::strlen(folder));
    } else {
      return false;
    }
  }
  if (!options.seedGiven) options.seed = static_cast<unsigned>(std::time(nullptr));
  return options.minutes > 0 && options.sampleSeconds > 0;
}

}  // namespace
}  // namespace vantorel::soak

int main(int argc, char** argv) {
  vantorel::soak::TOptions options;
  if (!vantorel::soak::ParseOptions(argc, argv, options)) {
    std::printf(
        "usage: chaos_soak.exe [--minutes M | --quick] [--seed S] [--lasting] "
        "[--sample-seconds N] [--faults n,n,...] [--keep <folder>]\n");
    return 2;
  }
  vantorel::soak::TSoak soak(options);
  return soak.Run();
}
