// Vantorel.exe with both stand-ins beside it and a display delay from the settings
// file that the main window never brought into its range (it is never shown): the
// wait between screens ends as soon as the screen on the display stops being true.
// The server's scenario changes while both run; the moment the server gave the change
// comes from its request log, the moment it reached the display from the display's
// transcript. Prints both for each change.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run_win.h"
#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

// A change is read by the next poll (two seconds on) and then shown within a step;
// the wait it cuts short would be 30 s or for good.
constexpr DWORD kShownTimeoutMs = 15000;
// A value ages once the server has stopped giving it (a request time-out, a lifetime).
constexpr DWORD kAgedTimeoutMs = 45000;
// A change comes while the wait after the item's screen is under way.
constexpr DWORD kIntoTheWaitMs = 3000;

// Only "Digital sensor 1" (display item 0, temp(0)) rotates: the first pass shows it
// (a pass shows the item the pass before chose, and the first one item 0).
constexpr int kDigitalSensor1Box = 1;
constexpr char kName[] = "Water in";
// temp(0) = 91 halved, and the no-data temperature, with the Windows-1252 degree sign.
const std::string kValue = std::string("45.5\x20\xB0") + "C";
const std::string kNoData = std::string("0.0\x20\xB0") + "C";

std::string Scenario(const std::string& behaviour, const std::string& alarm) {
  return "[behaviour]\r\n" + behaviour + "\r\n[items]\r\ntemp(0)=91\r\ntempname(0)=" + kName +
         "\r\nalarm=" + alarm + "\r\n";
}
const std::string kAccept = "conversations=accept";

std::string SettingsWithDelay(const std::string& delay) {
  std::string settings = SettingsWithOnlyItem(kDigitalSensor1Box);
  const std::string standard = "Display delay=10";
  settings.replace(settings.find(standard), standard.size(), "Display delay=" + delay);
  return settings;
}

// One line of the server's request log.
struct TServerEvent {
  long long ms = 0;
  std::string kind;  // "connect", "request", "terminate"
  std::string line;
};

class ScreenWaitProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyProgramWithStandIns(folder_.Path())); }
  void TearDown() override {
    CloseProgram(program_, kExitTimeoutMs);
    for (DWORD server : StartedServers(tbannav_.StartLog())) KillProcessById(server);
  }

  // The server listens before the program starts, so that the first pass reads it.
  void Start(const std::string& delay) {
    ASSERT_TRUE(StartServerStandIn(server_, folder_, tbannav_, kServerStartTimeoutMs));
    ASSERT_TRUE(WriteFileBytes(folder_.File(L"Vantorel.INI"), SettingsWithDelay(delay)));
    ASSERT_NE(
        StartProgramWithStandIns(program_, folder_, tbannav_, transcript_.Path(), kStartTimeoutMs),
        nullptr);
  }

  // In one step, so that the server never reads half a file. The tick before it.
  long long ReplaceScenario(const std::string& text) {
    const long long at = static_cast<long long>(GetTickCount64());
    const std::wstring next = folder_.File(L"next.ini");
    EXPECT_TRUE(WriteFileBytes(next, text));
    EXPECT_TRUE(MoveFileExW(next.c_str(), tbannav_.Scenario().c_str(), MOVEFILE_REPLACE_EXISTING));
    return at;
  }

  // The tick of the first write of these lines since `fromMs`, waiting for it; -1 when
  // none came in time.
  long long WaitForWrite(const std::string& upper, const std::string& lower, long long fromMs,
                         DWORD timeoutMs) {
    return transcript_.WaitForWrite(upper, lower, fromMs, timeoutMs);
  }

  std::vector<TServerEvent> ServerEvents() const {
    std::vector<TServerEvent> events;
    std::istringstream lines(ReadFileBytes(tbannav_.RequestLog()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t ms = line.find(" ms=");
      if (ms == std::string::npos) continue;
      events.push_back({std::atoll(line.c_str() + ms + 4), line.substr(0, line.find(' ')), line});
    }
    return events;
  }

  // The first line of the server's log since `fromMs` that holds every one of `parts`.
  long long FirstServerEvent(const std::vector<std::string>& parts, long long fromMs) const {
    for (const TServerEvent& event : ServerEvents()) {
      if (event.ms < fromMs) continue;
      if (std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return event.line.find(part) != std::string::npos;
          })) {
        return event.ms;
      }
    }
    return -1;
  }
  // The last one before `beforeMs`.
  long long LastServerEvent(const std::vector<std::string>& parts, long long beforeMs) const {
    long long last = -1;
    for (const TServerEvent& event : ServerEvents()) {
      if (event.ms >= beforeMs) break;
      if (std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return event.line.find(part) != std::string::npos;
          })) {
        last = event.ms;
      }
    }
    return last;
  }

  TTempFolder folder_;
  TTbannavCase tbannav_{folder_, Scenario(kAccept, "0")};
  TTimedTranscript transcript_{folder_.File(L"vfd-transcript.txt")};
  TChildProcess server_;
  TChildProcess program_;
};

// One change of what the server gives, and the screen that must follow it.
struct TChange {
  const char* label;
  std::string scenario;
  std::string upper;
  std::string lower;
  // What marks the server giving the change in its log: the first line since the
  // change that holds all of these.
  std::vector<std::string> given;
};

// "Display delay=300" (30 s): an alarm raised on the server reaches the display within
// a poll and a step, not after the wait.
TEST_F(ScreenWaitProgramTest, ADelayOf300ShowsAnAlarmWithinAPollAndAStep) {
  Start("300");
  const long long first = WaitForWrite(kName, kValue, 0, kStartTimeoutMs);
  ASSERT_GE(first, 0) << "the item never showed";
  Sleep(kIntoTheWaitMs);
  const long long raised = ReplaceScenario(Scenario(kAccept, "12"));
  const long long shown = WaitForWrite("Hardware error:", "Flow error", raised, kShownTimeoutMs);
  ASSERT_GE(shown, 0) << "the alarm did not reach the display within " << kShownTimeoutMs / 1000
                      << " s";
  // The alarm's request answered with the new code: "12" and its zero byte.
  const long long read = FirstServerEvent({"item=alarm", "answer=data", "bytes=3"}, raised);
  ASSERT_GE(read, 0);
  std::printf(
      "[ figure ] delay 300: alarm raised on the server to its first answer %lld ms, "
      "to the display %lld ms (%lld ms after the answer); the item had been shown "
      "%lld ms before\n",
      read - raised, shown - raised, shown - read, raised - first);
}

// "Display delay=2147483647", as a settings file may hold it: one screen would stand
// for good. Each change of the server reaches the display within a poll and a step;
// a value the server stops giving within a step of its aging.
TEST_F(ScreenWaitProgramTest, TheLargestDelayStillShowsEveryChangeOfTheServer) {
  const TChange changes[] = {
      {"an alarm",
       Scenario(kAccept, "12"),
       "Hardware error:",
       "Flow error",
       {"item=alarm", "answer=data", "bytes=3"}},
      {"the alarm over",
       Scenario(kAccept, "0"),
       kName,
       kValue,
       {"item=alarm", "answer=data", "bytes=2"}},
      {"the server refuses",
       Scenario("conversations=refuse", "0"),
       "No contact",
       "with T-Balancer",
       {"connect", "refused"}},
      {"it accepts again", Scenario(kAccept, "0"), kName, kValue, {"connect", "conv="}},
  };
  Start("2147483647");
  ASSERT_GE(WaitForWrite(kName, kValue, 0, kStartTimeoutMs), 0) << "the item never showed";
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.label);
    Sleep(kIntoTheWaitMs);
    const long long changed = ReplaceScenario(change.scenario);
    const long long shown = WaitForWrite(change.upper, change.lower, changed, kShownTimeoutMs);
    ASSERT_GE(shown, 0) << "not on the display within " << kShownTimeoutMs / 1000 << " s";
    const long long given = FirstServerEvent(change.given, changed);
    ASSERT_GE(given, 0);
    std::printf(
        "[ figure ] largest delay, %s: changed to given %lld ms, to the display "
        "%lld ms (%lld ms after the server gave it)\n",
        change.label, given - changed, shown - changed, shown - given);
  }

  // temp(0) falls silent: its value ages and its no-data text replaces it.
  const long long silenced = ReplaceScenario(Scenario(kAccept + "\r\nsilent=temp(0)", "0"));
  const long long aged = WaitForWrite(kName, kNoData, silenced, kAgedTimeoutMs);
  ASSERT_GE(aged, 0) << "the aged value stayed on the display";
  const long long lastAnswer = LastServerEvent({"item=temp(0)", "answer=data"}, aged);
  const long long firstUnanswered = FirstServerEvent({"item=temp(0)", "answer=none"}, silenced);
  ASSERT_GE(lastAnswer, 0);
  ASSERT_GE(firstUnanswered, 0);
  std::printf(
      "[ figure ] largest delay, a value the server stops giving: its no-data text on "
      "the display %lld ms after its last answer, %lld ms after the first request "
      "it left unanswered\n",
      aged - lastAnswer, aged - firstUnanswered);
}

}  // namespace
}  // namespace vantorel::test
