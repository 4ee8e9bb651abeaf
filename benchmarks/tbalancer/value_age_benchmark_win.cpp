// How old the values on the display are, and how often it shows a no-data text or
// "No contact", with the whole program (Vantorel.exe and both stand-ins) against a
// fan-controller server that answers late, leaves items silent, answers one every
// other time, falls silent, or is away while the program sleeps. For each case it
// runs the program for a while and reads the display's transcript against the
// server's request log. Prints figures, asserts nothing.
//   value_age_benchmark.exe [--seconds S] [--case N ...]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_run_win.h"

namespace vantorel::bench {
namespace {

using test::TProgramRun;
using test::TSensorFigures;
using test::TServedRequest;
using test::TShownScreen;

constexpr DWORD kServerStartTimeoutMs = 20000;
constexpr DWORD kStartTimeoutMs = 60000;
constexpr DWORD kExitTimeoutMs = 30000;
constexpr DWORD kWaitMs = 90000;  // for an expected screen
constexpr int kDefaultSeconds = 60;
constexpr double kMsPerSecond = 1000.0;
constexpr double kPercent = 100.0;
constexpr DWORD kAwayMs = 30000;     // asleep, or the failed save's question open
constexpr DWORD kSilenceMs = 20000;  // the server answering nothing
// A pass with a time-out and the poll timer's 2 s, and a margin.
constexpr long long kPassWithTimeOutMs = 15000;

struct TSensor {
  const char* Name;
  const char* Item;
  int Box;
};
constexpr TSensor kThree{"Three", "temp(3)", 4};
constexpr TSensor kFour{"Four", "temp(4)", 5};
constexpr TSensor kFive{"Five", "temp(5)", 6};
constexpr TSensor kSeven{"Seven", "temp(7)", 8};

// What happens during a case's run, besides the server's behaviour from the start.
enum class TEvent {
  None,
  SevenAnswersAgain,
  KSilentSevenAnswersAgain,
  ServerSilent,
  AlarmSilent,
  AlarmRefused,
  Sleep,
  FailedSave
};

struct TCase {
  const char* Label;
  int AnswerDelayMs;
  std::string Behaviour;           // more [behaviour] lines
  std::vector<TSensor> Answering;  // items the server answers whenever asked
  std::vector<TSensor> Odd;        // silent or flaky ones
  TEvent Event = TEvent::None;
  int SilentCount = 0;  // for KSilentSevenAnswersAgain: temp(7) and so many others less one
};

// Items that no display item of these cases shows, to be silent beside temp(7).
const char* const kHiddenItems[] = {
    "temp(8)",         "temp(9)",        "temp(10)",        "temp(11)",        "temp(12)",
    "temp(13)",        "channel_max(0)", "channel_max(1)",  "channel_max(2)",  "channel_max(3)",
    "flow_unit(0)",    "flow_unit(1)",   "channel_temp(0)", "channel_temp(1)", "channel_temp(2)",
    "channel_temp(3)", "mode(0)",        "mode(1)",         "mode(2)"};

// temp(7) (unless left out) and count - 1 hidden items, as a silent= list.
std::string SilentList(int count, bool withSeven) {
  std::string list = withSeven ? "temp(7)" : "";
  for (int i = 0; i + 1 < count; ++i) {
    if (!list.empty()) list += ", ";
    list += kHiddenItems[i];
  }
  return list;
}

std::string Scenario(int delayMs, const std::string& behaviour) {
  return "[behaviour]\r\nanswer_delay=" + std::to_string(delayMs) + "\r\n" + behaviour +
         "[items]\r\ntemp(3)=60\r\ntempname(3)=Three\r\ntemp(4)=70\r\ntempname(4)=Four\r\n"
         "temp(5)=91\r\ntempname(5)=Five\r\ntemp(7)=80\r\ntempname(7)=Seven\r\nalarm=0\r\n";
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  for (int ms : {2, 20, 60, 100, 200, 250})
    cases.push_back({"all items answer", ms, "", {kFive}, {}});
  for (int ms : {20, 60, 100}) {
    cases.push_back({"temp(3) silent", ms, "silent=temp(3)\r\n", {kFive}, {kThree}});
  }
  for (int ms : {2, 20, 50}) {
    cases.push_back({"temp(4) every other request", ms, "flaky=temp(4)\r\n", {kFive}, {kFour}});
  }
  cases.push_back({"temp(3), temp(7) silent; temp(7) answers again",
                   2,
                   "silent=temp(3), temp(7)\r\n",
                   {kFive},
                   {kSeven},
                   TEvent::SevenAnswersAgain});
  for (int k : {5, 20}) {
    cases.push_back({k == 5 ? "5 items silent; temp(7) answers again"
                            : "20 items silent; temp(7) answers again",
                     2,
                     "silent=" + SilentList(k, true) + "\r\n",
                     {kFive},
                     {kSeven},
                     TEvent::KSilentSevenAnswersAgain,
                     k});
  }
  cases.push_back({"server silent 20 s, then back", 2, "", {kFive}, {}, TEvent::ServerSilent});
  cases.push_back({"the alarm item silent", 2, "", {kFive}, {}, TEvent::AlarmSilent});
  cases.push_back({"the alarm item refused", 2, "", {kFive}, {}, TEvent::AlarmRefused});
  cases.push_back({"a resume after 30 s asleep", 2, "", {kFive}, {}, TEvent::Sleep});
  cases.push_back(
      {"the failed close's question open 30 s", 2, "", {kFive}, {}, TEvent::FailedSave});
  return cases;
}

// What one case's run gave.
struct TResult {
  TSensorFigures answering;
  TSensorFigures odd;
  int screens = 0;
  int noContact = 0;
  std::string note;
};

double Seconds(long long ms) { return static_cast<double>(ms) / kMsPerSecond; }

std::string Format(const char* format, double a, double b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

long long Now() { return static_cast<long long>(GetTickCount64()); }

bool ShowsValue(const std::vector<TShownScreen>& screens, const TSensor& sensor,
                const std::string& lower, long long fromMs) {
  return std::any_of(screens.begin(), screens.end(), [&](const TShownScreen& s) {
    return s.upper == sensor.Name && s.lower == lower && s.tickMs >= fromMs;
  });
}

// Each of the `count` silent items (temp(7) and the hidden ones) has been asked.
bool AllAsked(const std::vector<TServedRequest>& requests, int count) {
  std::vector<std::string> silent = {"temp(7)"};
  for (int i = 0; i + 1 < count; ++i) silent.push_back(kHiddenItems[i]);
  return std::all_of(silent.begin(), silent.end(), [&](const std::string& item) {
    return std::any_of(requests.begin(), requests.end(),
                       [&](const TServedRequest& r) { return r.item == item; });
  });
}

std::size_t RequestsFor(const std::vector<TServedRequest>& requests, const std::string& item) {
  return static_cast<std::size_t>(std::count_if(
      requests.begin(), requests.end(), [&](const TServedRequest& r) { return r.item == item; }));
}

// The passes begun in [fromMs, toMs): the alarm is asked first in each.
int AlarmRequestsBetween(const std::vector<TServedRequest>& requests, long long fromMs,
                         long long toMs) {
  return static_cast<int>(std::count_if(
      requests.begin(), requests.end(),
      [&](const TServedRequest& r) { return r.item == "alarm" && r.ms >= fromMs && r.ms < toMs; }));
}

bool ShowsNoContact(const std::vector<TShownScreen>& screens, long long fromMs) {
  return std::any_of(screens.begin(), screens.end(), [&](const TShownScreen& s) {
    return s.upper == test::kNoContactText && s.tickMs >= fromMs;
  });
}

// The program's close asks whether to close without saving (the settings file is a
// folder), the question stays open, then "No": the program carries on.
bool FailedSave(TProgramRun& run) {
  const std::wstring settings = run.SettingsPath();
  if (!DeleteFileW(settings.c_str()) || !CreateDirectoryW(settings.c_str(), nullptr)) return false;
  PostMessageW(run.MainWindow(), WM_CLOSE, 0, 0);
  HWND box = nullptr;
  const bool asked = run.WaitUntil(
      [&] {
        for (HWND window : test::TopLevelWindows(run.ProgramId())) {
          if (test::ClassNameOf(window) == L"#32770" && IsWindowVisible(window)) box = window;
        }
        return box != nullptr;
      },
      kWaitMs);
  if (!asked) return false;
  run.Watch(kAwayMs);
  PostMessageW(box, WM_COMMAND, IDNO, 0);
  return true;
}

// The screens a case's figures count: from the window's start (0: the program's)
// to its end (0: the run's).
struct TWindow {
  long long fromMs = 0;
  long long toMs = 0;
};

// Runs the case's event; the screens that count, and a note of what it measured.
TWindow RunEvent(const TCase& c, TProgramRun& run, DWORD watchMs, std::string& note) {
  const std::string scenario = Scenario(c.AnswerDelayMs, c.Behaviour);
  const std::string value = test::TemperatureLine("45.5");
  switch (c.Event) {
    case TEvent::None:
      run.Watch(watchMs);
      return {};
    case TEvent::SevenAnswersAgain: {
      run.Watch(watchMs / 2);
      const long long changed = Now();
      run.ReplaceScenario(Scenario(c.AnswerDelayMs, "silent=temp(3)\r\n"));
      const std::string seven = test::TemperatureLine("40.0");
      run.WaitUntil([&] { return ShowsValue(run.Screens(), kSeven, seven, changed); }, kWaitMs);
      for (const TShownScreen& s : run.Screens()) {
        if (s.upper == kSeven.Name && s.lower == seven && s.tickMs >= changed) {
          note = Format("temp(7)'s value %.1f s after the change", Seconds(s.tickMs - changed));
          break;
        }
      }
      run.Watch(watchMs / 2);
      return {0, changed};  // temp(7) silent until the change
    }
    case TEvent::KSilentSevenAnswersAgain: {
      // Once each silent item has been asked, temp(7) answers again: its turn comes
      // within as many passes as items are silent; this measures the longest wait.
      const auto passMs = static_cast<DWORD>(kPassWithTimeOutMs);
      const DWORD turnsMs = static_cast<DWORD>(c.SilentCount + 2) * passMs;
      run.WaitUntil([&] { return AllAsked(run.Requests(), c.SilentCount); }, turnsMs);
      // Right after a turn of temp(7)'s: the next one is the furthest away.
      const std::size_t asked = RequestsFor(run.Requests(), "temp(7)");
      run.WaitUntil([&] { return RequestsFor(run.Requests(), "temp(7)") > asked; }, turnsMs);
      const long long changed = Now();
      run.ReplaceScenario(
          Scenario(c.AnswerDelayMs, "silent=" + SilentList(c.SilentCount, false) + "\r\n"));
      const std::string seven = test::TemperatureLine("40.0");
      run.WaitUntil([&] { return ShowsValue(run.Screens(), kSeven, seven, changed); }, turnsMs);
      long long shown = -1;
      for (const TShownScreen& s : run.Screens()) {
        if (s.upper == kSeven.Name && s.lower == seven && s.tickMs >= changed) {
          shown = s.tickMs;
          break;
        }
      }
      const int passes = AlarmRequestsBetween(run.Requests(), changed, shown);
      note = shown < 0 ? "temp(7) never came back"
                       : Format("temp(7) back %.1f s after it answers again, %.0f passes later",
                                Seconds(shown - changed), passes);
      return {0, changed};
    }
    case TEvent::ServerSilent: {
      run.Watch(watchMs / 2);
      const long long silent = Now();
      run.ReplaceScenario("[behaviour]\r\nconversations=silent\r\n" + scenario);
      run.WaitUntil([&] { return ShowsNoContact(run.Screens(), silent); }, kWaitMs);
      const long long lost = Now();
      run.Watch(static_cast<DWORD>(std::max(0LL, silent + kSilenceMs - Now())));
      const long long back = Now();
      run.ReplaceScenario(scenario);
      run.WaitUntil([&] { return ShowsValue(run.Screens(), kFive, value, back); }, kWaitMs);
      note = Format("\"No contact\" %.1f s after the silence, values %.1f s after the return",
                    Seconds(lost - silent), Seconds(Now() - back));
      const long long current = Now();
      run.Watch(watchMs / 2);
      return {current, 0};
    }
    case TEvent::AlarmSilent:
    case TEvent::AlarmRefused: {
      run.Watch(watchMs / 2);
      const long long from = Now();
      run.ReplaceScenario(Scenario(
          c.AnswerDelayMs, c.Event == TEvent::AlarmSilent ? "silent=alarm\r\n" : "nack=alarm\r\n"));
      run.WaitUntil([&] { return ShowsNoContact(run.Screens(), from); }, kWaitMs);
      const long long lost = Now();
      note = Format("\"No contact\" %.1f s after the change", Seconds(lost - from));
      run.Watch(watchMs / 2);
      return {lost, 0};  // the screens once "No contact" showed
    }
    case TEvent::Sleep:
    case TEvent::FailedSave: {
      run.Watch(watchMs / 2);
      if (c.Event == TEvent::Sleep) {
        run.Broadcast(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        run.Watch(kAwayMs);
        run.Broadcast(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
      } else if (!FailedSave(run)) {
        note = "the close did not ask";
      }
      const long long back = Now();
      run.Watch(watchMs / 2);
      if (note.empty()) note = "the screens after the return";
      return {back, 0};
    }
  }
  return {};
}

TResult RunCase(const TCase& c, DWORD watchMs) {
  TResult result;
  TProgramRun run(Scenario(c.AnswerDelayMs, c.Behaviour));
  std::vector<int> boxes;
  for (const TSensor& s : c.Answering) boxes.push_back(s.Box);
  for (const TSensor& s : c.Odd) boxes.push_back(s.Box);
  if (!run.Prepared() || !run.StartServer(kServerStartTimeoutMs) ||
      !run.StartProgram(test::SettingsWithItems(boxes), kStartTimeoutMs)) {
    result.note = "the program or the server did not start";
    return result;
  }
  const TWindow window = RunEvent(c, run, watchMs, result.note);
  const std::vector<TShownScreen> screens = run.Screens();
  const std::vector<TServedRequest> requests = run.Requests();
  run.Close(kExitTimeoutMs);
  const long long fromMs = window.fromMs;
  const long long toMs = window.toMs > 0 ? window.toMs : Now();
  for (const TSensor& s : c.Answering) {
    result.answering = test::SensorFigures(screens, requests, s.Name, s.Item, fromMs, toMs);
  }
  for (const TSensor& s : c.Odd) {
    result.odd = test::SensorFigures(screens, requests, s.Name, s.Item, fromMs, toMs);
  }
  result.screens = test::ScreensIn(screens, fromMs, toMs);
  result.noContact = test::ScreensShowing(screens, test::kNoContactText, fromMs, toMs);
  return result;
}

double Share(int part, int whole) { return whole > 0 ? kPercent * part / whole : 0; }

void PrintRow(int number, const TCase& c, const TResult& r) {
  std::printf(
      "| %2d | %-46s | %4d ms | %6.1f s | %5.1f %% of %3d | %s | %5.1f %% of %3d | %s\n", number,
      c.Label, c.AnswerDelayMs, Seconds(r.answering.worstAgeMs),
      Share(r.answering.noData, r.answering.screens), r.answering.screens,
      c.Odd.empty()
          ? "       -      "
          : Format("%5.1f %% of %3.0f", Share(r.odd.noData, r.odd.screens), r.odd.screens).c_str(),
      Share(r.noContact, r.screens), r.screens, r.note.c_str());
  std::fflush(stdout);
}

bool ParseOptions(int argc, char** argv, int& seconds, std::vector<int>& chosen) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
      seconds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--case") == 0 && hasValue) {
      chosen.push_back(std::atoi(argv[++i]));
    } else {
      return false;
    }
  }
  return seconds > 0;
}

}  // namespace
}  // namespace vantorel::bench

int main(int argc, char** argv) {
  using namespace vantorel::bench;
  int seconds = kDefaultSeconds;
  std::vector<int> chosen;
  if (!ParseOptions(argc, argv, seconds, chosen)) {
    std::printf("usage: value_age_benchmark.exe [--seconds S] [--case N ...]\n");
    return 2;
  }
  const std::vector<TCase> cases = Cases();
  std::printf("Values on the display against the server's answers, %d s a case, %d-bit build\n",
              seconds, static_cast<int>(sizeof(void*) * 8));
  std::printf(
      "|  # | case                                           | answer  | worst age | no-data, "
      "answering | no-data, other | \"No contact\"  | note\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), number) == chosen.end()) {
      continue;
    }
    PrintRow(number, cases[i], RunCase(cases[i], static_cast<DWORD>(seconds) * 1000));
  }
  return 0;
}
