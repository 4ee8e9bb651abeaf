// Vantorel.exe with both stand-ins beside it, against a fan-controller server that
// never answers some items: what the display shows, how old the values it shows are
// (the server's request log against the display's transcript), and how long a pass
// holds the user-interface thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run_win.h"
#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

// A change reaches the display within two passes, each one request time-out (10 s)
// and the poll timer's 2 s; room for a slow machine on top.
constexpr DWORD kChangeTimeoutMs = 45000;

constexpr char kHardwareError[] = "Hardware error:";
constexpr char kNoContact[] = "No contact";
constexpr long long kRequestTimeoutMs = 10000;
// How old a value on the display may be, and one display cycle (a delay of 1 s).
constexpr long long kLifetimeMs = 15000;
constexpr long long kDisplayCycleMs = 1000;
// A value that the server gives again after a silence shows within this time.
constexpr long long kHeardWithinMs = 30000;
constexpr double kMsPerSecond = 1000.0;
// The degree sign of Windows-1252.
constexpr char kLowerLine[] =
    "45.5\x20\xB0"
    "C";

// Only "Digital sensor 6" (display item 5, after temp(3) in the table) rotates.
constexpr int kDigitalSensor6Box = 6;

// temp(3) never answers; the items that the display shows do.
std::string Scenario(const std::string& name, const std::string& alarm) {
  return "[behaviour]\r\nsilent=temp(3)\r\n[items]\r\ntemp(5)=91\r\ntempname(5)=" + name +
         "\r\nalarm=" + alarm + "\r\n";
}

class SilentItemProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyProgramWithStandIns(folder_.Path())); }

  void TearDown() override { CloseProgram(program_, kExitTimeoutMs); }

  // The server listens before the program starts, so the start-up pass talks to it.
  void StartServer() {
    ASSERT_TRUE(StartServerStandIn(server_, folder_, tbannav_, kServerStartTimeoutMs));
  }

  void StartProgram() {
    ASSERT_TRUE(
        WriteFileBytes(folder_.File(L"Vantorel.INI"), SettingsWithOnlyItem(kDigitalSensor6Box)));
    ASSERT_NE(StartProgramWithStandIns(program_, folder_, tbannav_, transcript_.Path(),
                                       kSlowStartTimeoutMs),
              nullptr);
  }

  // In one step, so that the server never reads half a file.
  void ReplaceScenario(const std::string& text) {
    const std::wstring next = folder_.File(L"next.ini");
    ASSERT_TRUE(WriteFileBytes(next, text));
    ASSERT_TRUE(MoveFileExW(next.c_str(), tbannav_.Scenario().c_str(), MOVEFILE_REPLACE_EXISTING));
    Sleep(kReloadMs);
  }

  bool WaitForLines(const std::string& upper, const std::string& lower,
                    DWORD timeoutMs = kChangeTimeoutMs) {
    return transcript_.WaitForWrite(upper, lower, kSinceTheStart, timeoutMs) >= 0;
  }

  bool EverShown(const std::string& upper) {
    for (const TWrite& write : Writes()) {
      if (write.call.arg1 == upper) return true;
    }
    return false;
  }

  // A write of the display's transcript, with the server's clock at the moment it was
  // written.
  using TWrite = TTimedTranscript::TWrite;
  std::vector<TWrite> Writes() { return transcript_.Writes(); }
  bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    return transcript_.WaitUntil(condition, timeoutMs);
  }

  struct TRequest {
    long long ms = 0;
    int conv = 0;
    std::string answer;
    std::string item;
  };

  std::vector<TRequest> Requests() const {
    std::vector<TRequest> requests;
    std::istringstream lines(ReadFileBytes(tbannav_.RequestLog()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("request ", 0) != 0) continue;
      TRequest request;
      request.ms = std::atoll(line.c_str() + line.find(" ms=") + 4);
      request.conv = std::atoi(line.c_str() + line.find(" conv=") + 6);
      const size_t answer = line.find(" answer=") + 8;
      request.answer = line.substr(answer, line.find(' ', answer) - answer);
      request.item = line.substr(line.find(" item=") + 6);
      requests.push_back(request);
    }
    return requests;
  }

  // The longest pass by the server's log: from its conversation's first request to its
  // last answer, or to the time-out of a last request that got none (the program's
  // connect before it takes a few milliseconds more).
  double LongestPassSeconds() const {
    std::map<int, std::pair<long long, long long>> passes;
    for (const TRequest& request : Requests()) {
      const long long end = request.ms + (request.answer == "none" ? kRequestTimeoutMs : 0);
      auto [it, fresh] = passes.emplace(request.conv, std::make_pair(request.ms, end));
      if (!fresh) it->second.second = std::max(it->second.second, end);
    }
    long long longest = 0;
    for (const auto& [conv, pass] : passes) longest = std::max(longest, pass.second - pass.first);
    return static_cast<double>(longest) / kMsPerSecond;
  }

  // The worst age of a value on the display: for every write whose lower line is
  // `shown`, the time since the server's latest answer with data for `item` before it.
  // A write with no such answer before it counts as the largest age.
  double WorstAgeSeconds(const std::string& shown, const std::string& item) {
    const std::vector<TRequest> requests = Requests();
    long long worst = 0;
    for (const TWrite& write : Writes()) {
      if (write.call.arg2 != shown) continue;
      long long answered = -1;
      for (const TRequest& request : requests) {
        if (request.item == item && request.answer == "data" && request.ms <= write.tickMs) {
          answered = request.ms;
        }
      }
      worst = std::max(worst, answered < 0 ? write.tickMs : write.tickMs - answered);
    }
    return static_cast<double>(worst) / kMsPerSecond;
  }

  // The server's first answer with data for `item` at or after `fromMs`.
  long long FirstAnswer(const std::string& item, long long fromMs) const {
    for (const TRequest& request : Requests()) {
      if (request.item == item && request.answer == "data" && request.ms >= fromMs) {
        return request.ms;
      }
    }
    return -1;
  }

  // The server's first request at or after `fromMs` that got `answer`.
  long long FirstAnswered(const std::string& answer, long long fromMs) const {
    for (const TRequest& request : Requests()) {
      if (request.answer == answer && request.ms >= fromMs) return request.ms;
    }
    return -1;
  }

  // The first write with these lines at or after `fromMs`, by the server's clock.
  long long FirstWrite(const std::string& upper, const std::string& lower, long long fromMs) {
    return transcript_.FirstWrite(upper, lower, fromMs);
  }

  // The server's clock (ms) at each request for `item`.
  std::vector<long long> RequestTimes(const std::string& item) const {
    std::vector<long long> times;
    std::istringstream lines(ReadFileBytes(tbannav_.RequestLog()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("request ", 0) != 0) continue;
      if (line.substr(line.find(" item=") + 6) != item) continue;
      times.push_back(std::atoll(line.c_str() + line.find(" ms=") + 4));
    }
    return times;
  }

  TTempFolder folder_;
  TTbannavCase tbannav_{folder_, Scenario("Before", "0")};
  TTimedTranscript transcript_{folder_.File(L"vfd-transcript.txt")};
  TChildProcess server_;
  TChildProcess program_;
};

// temp(3) is silent from the first contact on. No pass shows a hardware error that the
// server did not report (its alarm slot is not read before the pass that meets the
// silence ends); the items behind temp(3) show, and a later change of a name and an
// alarm raised afterwards both reach the display.
TEST_F(SilentItemProgramTest, ItemsAndAlarmsBehindASilentItemReachTheDisplay) {
  StartServer();
  StartProgram();
  ASSERT_TRUE(WaitForLines("Before", kLowerLine)) << "the items behind temp(3) never showed";
  EXPECT_FALSE(EverShown(kHardwareError)) << "a hardware error that the server never reported";
  EXPECT_FALSE(EverShown(kNoContact)) << "the server answers the alarm in every pass";

  ReplaceScenario(Scenario("After", "0"));
  ASSERT_TRUE(WaitForLines("After", kLowerLine)) << "the renamed sensor never showed";
  EXPECT_FALSE(EverShown(kHardwareError));

  ReplaceScenario(Scenario("After", "18"));
  ASSERT_TRUE(WaitForLines(kHardwareError, "Overheating")) << "the alarm never showed";
  EXPECT_FALSE(EverShown(kNoContact));
  std::printf("one silent item: worst age of a shown temperature %.1f s; longest pass %.1f s\n",
              WorstAgeSeconds(kLowerLine, "temp(5)"), LongestPassSeconds());

  const std::vector<long long> alarmReads = RequestTimes("alarm");
  std::printf("alarm read at intervals of:");
  for (size_t i = 1; i < alarmReads.size(); ++i) {
    std::printf(" %.1f", static_cast<double>(alarmReads[i] - alarmReads[i - 1]) / 1000.0);
  }
  std::printf(" s\n");
}

// temp(3) and temp(7) silent from the first contact on, "Digital sensor 8" (temp(7))
// on the display: its no-data temperature beside its name, never "No contact"; when
// temp(7) answers again, its new value shows within 30 s of the answer, although
// temp(3) stays silent.
TEST_F(SilentItemProgramTest, OfTwoSilentItemsTheOneThatAnswersAgainReachesTheDisplay) {
  constexpr int kDigitalSensor8Box = 8;
  const std::string noData = std::string("0.0\x20\xB0") + "C";
  const std::string served = std::string("45.5\x20\xB0") + "C";
  const auto scenario = [](const std::string& silent) {
    return "[behaviour]\r\nsilent=" + silent +
           "\r\n[items]\r\ntemp(3)=60\r\ntemp(7)=91\r\ntempname(7)=Seven\r\nalarm=0\r\n";
  };
  ReplaceScenario(scenario("temp(3), temp(7)"));
  StartServer();
  ASSERT_TRUE(
      WriteFileBytes(folder_.File(L"Vantorel.INI"), SettingsWithOnlyItem(kDigitalSensor8Box)));
  ASSERT_NE(StartProgramWithStandIns(program_, folder_, tbannav_, transcript_.Path(),
                                     kSlowStartTimeoutMs),
            nullptr);

  // The name is read once the passes know both silent items (the third pass).
  ASSERT_TRUE(WaitForLines("Seven", noData)) << "temp(7)'s no-data value never showed";
  EXPECT_FALSE(EverShown(kNoContact));
  EXPECT_FALSE(EverShown(kHardwareError));
  for (const TWrite& write : Writes()) {
    EXPECT_NE(write.call.arg2, served) << "temp(7) shown with a value it never gave";
  }

  const long long changed = static_cast<long long>(GetTickCount64());
  ReplaceScenario(scenario("temp(3)"));
  ASSERT_TRUE(WaitForLines("Seven", served)) << "temp(7)'s new value never showed";
  const long long answered = FirstAnswer("temp(7)", changed);
  const long long shown = FirstWrite("Seven", served, changed);
  ASSERT_GE(answered, 0);
  EXPECT_LE(shown - answered, kHeardWithinMs)
      << "its new value came later than 30 s after its answer";
  EXPECT_FALSE(EverShown(kNoContact));
  std::printf(
      "two silent items: temp(7)'s new value on the display %.1f s after its answer "
      "(%.1f s after the change); worst age of a shown temperature %.1f s; longest "
      "pass %.1f s\n",
      static_cast<double>(shown - answered) / kMsPerSecond,
      static_cast<double>(shown - changed) / kMsPerSecond, WorstAgeSeconds(served, "temp(7)"),
      LongestPassSeconds());
}

// temp(3) and the alarm item silent: "No contact" (never "Hardware error:" made of a
// code that never came); when the alarm item answers with an alarm, the alarm shows
// within 30 s of the answer.
TEST_F(SilentItemProgramTest, ASilentAlarmShowsNoContactUntilItAnswersWithItsAlarm) {
  const auto scenario = [](const std::string& silent, const std::string& alarm) {
    return "[behaviour]\r\nsilent=" + silent +
           "\r\n[items]\r\ntemp(5)=91\r\ntempname(5)=Five\r\nalarm=" + alarm + "\r\n";
  };
  ReplaceScenario(scenario("temp(3), alarm", "0"));
  StartServer();
  StartProgram();
  ASSERT_TRUE(WaitForLines(kNoContact, "with T-Balancer")) << "no \"No contact\"";
  EXPECT_FALSE(EverShown(kHardwareError));
  EXPECT_FALSE(EverShown("Five")) << "an item shown while the alarm is silent";

  const long long changed = static_cast<long long>(GetTickCount64());
  ReplaceScenario(scenario("temp(3)", "12"));
  ASSERT_TRUE(WaitForLines(kHardwareError, "Flow error")) << "the alarm never showed";
  const long long answered = FirstAnswer("alarm", changed);
  const long long shown = FirstWrite(kHardwareError, "Flow error", changed);
  ASSERT_GE(answered, 0);
  EXPECT_LE(shown - answered, kHeardWithinMs) << "the alarm came later than 30 s after its answer";
  std::printf(
      "silent alarm: the alarm on the display %.1f s after its answer (%.1f s after "
      "the change); longest pass %.1f s\n",
      static_cast<double>(shown - answered) / kMsPerSecond,
      static_cast<double>(shown - changed) / kMsPerSecond, LongestPassSeconds());
}

// temp(5), on the display, answers every other request: "No contact" never shows, and
// the display shows its value while current, its no-data value past that.
TEST_F(SilentItemProgramTest, AnItemAnsweringEveryOtherRequestNeverShowsNoContact) {
  ReplaceScenario(
      "[behaviour]\r\nflaky=temp(5)\r\n[items]\r\ntemp(5)=91\r\ntempname(5)=Five"
      "\r\nalarm=0\r\n");
  StartServer();
  StartProgram();
  ASSERT_TRUE(WaitForLines("Five", kLowerLine));
  // Long enough for three passes that meet its silence.
  constexpr DWORD kWatchMs = 40000;
  WaitUntil([] { return false; }, kWatchMs);
  EXPECT_FALSE(EverShown(kNoContact));
  EXPECT_FALSE(EverShown(kHardwareError));
  const std::string noData = std::string("0.0\x20\xB0") + "C";
  for (const TWrite& write : Writes()) {
    if (write.call.arg1 != "Five") continue;
    EXPECT_TRUE(write.call.arg2 == kLowerLine || write.call.arg2 == noData) << write.call.arg2;
  }
  const double worst = WorstAgeSeconds(kLowerLine, "temp(5)");
  EXPECT_LE(worst, static_cast<double>(kLifetimeMs + kDisplayCycleMs) / kMsPerSecond)
      << "a value older than its lifetime (and one display cycle)";
  std::printf("flaky item: worst age of its shown temperature %.1f s; longest pass %.1f s\n", worst,
              LongestPassSeconds());
}

// The server answers everything, then nothing for 20 s (it hangs), then everything
// again: current values; "No contact" within 15 s of the silence; current values
// within 15 s of the return.
TEST_F(SilentItemProgramTest, AServerSilentFor20SecondsShowsNoContactAndThenCurrentValues) {
  const std::string well = "[items]\r\ntemp(5)=91\r\ntempname(5)=Five\r\nalarm=0\r\n";
  ReplaceScenario(well);
  StartServer();
  StartProgram();
  ASSERT_TRUE(WaitForLines("Five", kLowerLine));
  constexpr DWORD kWellMs = 10000;
  WaitUntil([] { return false; }, kWellMs);
  EXPECT_FALSE(EverShown(kNoContact));
  const double wellAge = WorstAgeSeconds(kLowerLine, "temp(5)");

  ReplaceScenario("[behaviour]\r\nconversations=silent\r\n" + well);
  ASSERT_TRUE(WaitForLines(kNoContact, "with T-Balancer")) << "no \"No contact\"";
  const long long silentAt = FirstAnswered("none", 0);
  ASSERT_GE(silentAt, 0);
  const long long noContact = FirstWrite(kNoContact, "with T-Balancer", silentAt);
  constexpr DWORD kSilenceMs = 20000;
  WaitUntil([&] { return static_cast<long long>(GetTickCount64()) >= silentAt + kSilenceMs; },
            kSilenceMs + kChangeTimeoutMs);
  const long long backFrom = static_cast<long long>(GetTickCount64());
  ReplaceScenario(well);
  ASSERT_TRUE(
      WaitUntil([&] { return FirstWrite("Five", kLowerLine, backFrom) >= 0; }, kChangeTimeoutMs))
      << "the values never came back";
  const long long back = FirstAnswer("alarm", backFrom);
  const long long shown = FirstWrite("Five", kLowerLine, backFrom);
  // The silence begins with the first request the server left unanswered; it may have
  // come a little after the last answer.
  EXPECT_LE(noContact - silentAt, kLifetimeMs + kDisplayCycleMs)
      << "\"No contact\" later than 15 s";
  EXPECT_LE(shown - back, kLifetimeMs + kDisplayCycleMs) << "the values came back later than 15 s";
  std::printf(
      "server answering everything: worst age of a shown temperature %.1f s; silent: "
      "\"No contact\" %.1f s after its first unanswered request; back: values on the "
      "display %.1f s after its first answer; longest pass %.1f s\n",
      wellAge, static_cast<double>(noContact - silentAt) / kMsPerSecond,
      static_cast<double>(shown - back) / kMsPerSecond, LongestPassSeconds());
}

}  // namespace
}  // namespace vantorel::test
