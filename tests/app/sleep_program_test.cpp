// Vantorel.exe through sleep and resume, with both stand-ins beside it: the notices
// of WM_POWERBROADCAST go to every top-level window of the program, as Windows sends
// them. At the suspend the display is blanked and released before the program
// answers, and nothing touches it while the machine sleeps; at the resume the display
// and the poll come back; a close or a log-off while asleep blanks nothing twice.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

constexpr DWORD kSendTimeoutMs = 20000;
// The first poll may find the server still starting; the display retries every second.
constexpr DWORD kItemTimeoutMs = 20000;
// Longer than a display item, the display's retry and a poll period together.
constexpr DWORD kAsleepMs = 3000;
// Ample for a connect to a running server to be logged, short beside a poll period.
constexpr DWORD kConnectUnderwayMs = 1000;

constexpr char kInit[] = "iMONVFD_Init";
constexpr char kUninit[] = "iMONVFD_Uninit";
constexpr char kConnectLinePrefix[] = "connect ms=";

bool ShowsTheItem(const TVfdCall& call) {
  return call.function == kSetText && call.arg1 == "Water in" && call.result == "1";
}

// The threads that opened the display: one per display worker.
std::vector<DWORD> Workers(const std::vector<TVfdCall>& calls) {
  std::vector<DWORD> workers;
  for (const TVfdCall& call : calls) {
    if (call.function == kInit &&
        std::find(workers.begin(), workers.end(), call.threadId) == workers.end()) {
      workers.push_back(call.threadId);
    }
  }
  return workers;
}

// For the first screen of a new worker: it shows display item 0 ("Digital sensor 1",
// temp(0)) whatever the selection, and only that item is selected. Its value changes
// while the program is away, to one a byte longer.
constexpr int kDigitalSensor1Box = 1;
constexpr char kFirstItemScenario[] =
    "[behaviour]\r\n"
    "conversations=accept\r\n"
    "[items]\r\n"
    "temp(0)=91\r\n"
    "tempname(0)=Water in\r\n"
    "alarm=0\r\n";
constexpr char kChangedScenario[] =
    "[behaviour]\r\n"
    "conversations=accept\r\n"
    "[items]\r\n"
    "temp(0)=125\r\n"
    "tempname(0)=Water in\r\n"
    "alarm=0\r\n";
constexpr char kChangedItem[] = "item=temp(0)";
constexpr char kChangedRequest[] = "answer=data bytes=4 item=temp(0)";
constexpr char kNoSplash[] = "Show splash=0";
constexpr char kSplash[] = "Show splash=1";
constexpr char kPreparing[] = "Preparing";

class SleepProgramTest : public ::testing::Test {
 protected:
  // The settings that the program starts with.
  virtual std::string Settings() const { return SettingsWithOnlyItem(kDigitalSensor4Box); }
  // What the fan-controller stand-in serves at first.
  virtual std::string Scenario() const { return kWaterInScenario; }
  // The display stand-in's faults.
  virtual std::map<std::wstring, std::wstring> DisplayFaults() const { return {}; }

  void SetUp() override {
    ASSERT_TRUE(CopyProgramWithStandIns(folder_.Path()));
    ASSERT_TRUE(WriteFileBytes(settings_, Settings()));
    ASSERT_TRUE(WriteFileBytes(folder_.File(L"scenario.ini"), Scenario()));
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.environment = VfdStandInEnvironment(transcript_);
    for (const auto& [name, value] : DisplayFaults()) options.environment[name] = value;
    options.environment[L"TBANNAV_SCENARIO"] = folder_.File(L"scenario.ini");
    options.environment[L"TBANNAV_START_LOG"] = startLog_;
    options.environment[L"TBANNAV_REQUEST_LOG"] = requestLog_;
    ASSERT_TRUE(program_.Start(options));
    mainWindow_ = WaitForWindow(program_.Id(), L"TForm1", kStartTimeoutMs);
    ASSERT_NE(mainWindow_, nullptr);
    // Start-up is over once the About window exists.
    ASSERT_NE(WaitForWindow(program_.Id(), L"TForm3", kStartTimeoutMs), nullptr);
    ASSERT_TRUE(WaitForVfdCall(transcript_, ShowsTheItem, kItemTimeoutMs));
  }

  void TearDown() override {
    CloseProgram(program_, kExitTimeoutMs);
    // The server that the program started outlives it.
    for (DWORD server : StartedServers(startLog_)) KillProcessById(server);
  }

  // Sends a power notice to every top-level window of the program, as Windows does;
  // true when every window answered in time, none refused (the one answer by which a
  // sleep is refused), and the main window, which handles the notices, said yes. The
  // others are left to DefWindowProc (which says yes on Windows, and 0 under Wine).
  bool Broadcast(WPARAM event) {
    bool granted = true;
    for (HWND window : TopLevelWindows(program_.Id())) {
      DWORD_PTR answer = FALSE;
      const bool answered = SendMessageTimeoutW(window, WM_POWERBROADCAST, event, 0, SMTO_NORMAL,
                                                kSendTimeoutMs, &answer) != 0;
      // Gone since the list was taken (a DDE conversation's window, say): Windows
      // would not have sent it anything either.
      if (!answered && !IsWindow(window)) continue;
      const bool refused = answer == static_cast<DWORD_PTR>(BROADCAST_QUERY_DENY);
      if (!answered || refused || (window == mainWindow_ && answer != TRUE)) {
        ADD_FAILURE() << Narrow(ClassNameOf(window)) << " answered " << answer;
        granted = false;
      }
    }
    return granted;
  }

  std::vector<TVfdCall> Calls() const { return ReadVfdTranscript(transcript_); }

  // The tick counts (GetTickCount64, the same clock in every process) at which the
  // program connected to the server.
  std::vector<unsigned long long> Connects() const {
    std::vector<unsigned long long> times;
    std::istringstream lines(ReadFileBytes(requestLog_));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(kConnectLinePrefix, 0) == 0 && line.find("refused") == std::string::npos) {
        times.push_back(std::strtoull(line.c_str() + sizeof(kConnectLinePrefix) - 1, nullptr, 10));
      }
    }
    return times;
  }

  DWORD WaitForExit() {
    DWORD exitCode = 1;
    EXPECT_TRUE(program_.WaitForExit(kExitTimeoutMs, &exitCode));
    return exitCode;
  }

  TTempFolder folder_;
  std::wstring settings_ = folder_.File(L"Vantorel.INI");
  std::wstring transcript_ = folder_.File(L"vfd-transcript.txt");
  std::wstring startLog_ = folder_.File(L"tbannav-start.log");
  std::wstring requestLog_ = folder_.File(L"tbannav-requests.log");
  TChildProcess program_;
  HWND mainWindow_ = nullptr;
};

TEST_F(SleepProgramTest, SuspendTakesTheDisplayDownAndTheAutomaticResumeBringsItBack) {
  const ULONGLONG suspended = GetTickCount64();
  ASSERT_TRUE(Broadcast(PBT_APMSUSPEND));
  const ULONGLONG answered = GetTickCount64();
  // Blanked and released before the program answered.
  const std::vector<std::string> takeDown{kSetText, kUninit};
  std::vector<TVfdCall> calls = Calls();
  EXPECT_EQ(TakeDownFunctions(calls), takeDown);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().function, kUninit);
  std::printf("[ figure ] suspend notice to Uninit: at most %llu ms\n", answered - suspended);

  // Asleep: no display call and no poll. A pass may have been connecting when the
  // notice came (Windows delivers it inside the connect's wait): that connect was
  // begun before, and the server may log it only now.
  const std::size_t callsAsleep = calls.size();
  const std::size_t connectsAtSuspend = Connects().size();
  Sleep(kConnectUnderwayMs);
  const std::size_t connectsAsleep = Connects().size();
  EXPECT_LE(connectsAsleep, connectsAtSuspend + 1);
  Sleep(kAsleepMs);
  EXPECT_EQ(Calls().size(), callsAsleep);
  EXPECT_EQ(Connects().size(), connectsAsleep);

  // The automatic resume alone: the display opens again and shows the item, and the
  // poll connects at once.
  const DWORD firstWorker = Workers(calls).front();
  const ULONGLONG resumed = GetTickCount64();
  ASSERT_TRUE(Broadcast(PBT_APMRESUMEAUTOMATIC));
  const auto shownAfterResume = [&](const TVfdCall& call) {
    return ShowsTheItem(call) && call.threadId != firstWorker;
  };
  ASSERT_TRUE(WaitForVfdCall(transcript_, shownAfterResume, kItemTimeoutMs));
  std::printf("[ figure ] automatic resume to the first item on the display: %llu ms\n",
              GetTickCount64() - resumed);
  const std::vector<unsigned long long> connects = Connects();
  ASSERT_GT(connects.size(), connectsAsleep);
  std::printf("[ figure ] automatic resume to the first connect: %lld ms\n",
              static_cast<long long>(connects[connectsAsleep]) - static_cast<long long>(resumed));
  calls = Calls();
  EXPECT_EQ(Workers(calls).size(), 2u);
  bool openedAgain = false;
  for (std::size_t i = callsAsleep; i < calls.size(); ++i) {
    openedAgain = openedAgain || (calls[i].function == kInit && calls[i].result == "1");
  }
  EXPECT_TRUE(openedAgain);

  // The notice that a user is present follows: the first resume counted, this does
  // nothing more.
  ASSERT_TRUE(Broadcast(PBT_APMRESUMESUSPEND));
  Sleep(kAsleepMs);
  EXPECT_EQ(Workers(Calls()).size(), 2u);
  EXPECT_EQ(TakeDownFunctions(Calls()), takeDown);

  // A close just after: the display is blanked and released once more, the settings
  // saved.
  PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(), 0u);
  const std::vector<std::string> twice{kSetText, kUninit, kSetText, kUninit};
  EXPECT_EQ(TakeDownFunctions(Calls()), twice);
  EXPECT_NE(ReadFileBytes(settings_).find("Display item 4=1\r\n"), std::string::npos);
}

// XP asks first, and is answered yes without anything taken down; a resume with no
// suspend before it, and a second suspend, do no harm; the end of the session while
// asleep saves the settings and blanks nothing twice.
TEST_F(SleepProgramTest, ExtraNoticesDoNoHarmAndALogOffWhileAsleepBlanksNothingTwice) {
  ASSERT_TRUE(Broadcast(PBT_APMQUERYSUSPEND));
  ASSERT_TRUE(Broadcast(PBT_APMRESUMEAUTOMATIC));
  Sleep(kAsleepMs);
  std::vector<TVfdCall> calls = Calls();
  EXPECT_EQ(TakeDownFunctions(calls), std::vector<std::string>{});
  EXPECT_EQ(Workers(calls).size(), 1u);
  // The one worker goes on showing the item.
  const std::size_t shown = std::count_if(calls.begin(), calls.end(), ShowsTheItem);
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<TVfdCall> now = Calls();
        return static_cast<std::size_t>(std::count_if(now.begin(), now.end(), ShowsTheItem)) >
               shown;
      },
      kItemTimeoutMs));

  ASSERT_TRUE(Broadcast(PBT_APMSUSPEND));
  ASSERT_TRUE(Broadcast(PBT_APMSUSPEND));
  const std::vector<std::string> takeDown{kSetText, kUninit};
  EXPECT_EQ(TakeDownFunctions(Calls()), takeDown);

  // The session ends while the machine sleeps; the settings file, gone meanwhile,
  // comes back with the selection.
  ASSERT_TRUE(DeleteFileW(settings_.c_str()));
  DWORD_PTR answer = FALSE;
  ASSERT_TRUE(SendMessageTimeoutW(mainWindow_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                  SMTO_NORMAL, kSendTimeoutMs, &answer));
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  SendMessageTimeoutW(mainWindow_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                      kSendTimeoutMs, nullptr);
  EXPECT_EQ(WaitForExit(), 0u);
  EXPECT_EQ(TakeDownFunctions(Calls()), takeDown);
  EXPECT_NE(ReadFileBytes(settings_).find("Display item 4=1\r\n"), std::string::npos);
}

// The program comes back with the splash on: the poll comes first, and the first
// screen of the new worker shows what the server gives after the return, not the value
// of before; "Preparing" comes straight after the display opens, no splash again.
class ReturnProgramTest : public SleepProgramTest {
 protected:
  std::string Settings() const override {
    std::string settings = SettingsWithOnlyItem(kDigitalSensor1Box);
    settings.replace(settings.find(kNoSplash), sizeof(kNoSplash) - 1, kSplash);
    return settings;
  }
  std::string Scenario() const override { return kFirstItemScenario; }

  // The server gives another value of temp(3) from its next answer on.
  bool ChangeTheServersValue() {
    const std::wstring next = folder_.File(L"scenario.next");
    return WriteFileBytes(next, kChangedScenario) &&
           MoveFileExW(next.c_str(), folder_.File(L"scenario.ini").c_str(),
                       MOVEFILE_REPLACE_EXISTING) != FALSE;
  }

  // What the worker after `oldWorker` wrote, from its first write until it has shown
  // the item.
  std::vector<TVfdCall> NewWorkersWrites(DWORD oldWorker) {
    std::vector<TVfdCall> writes;
    WaitUntil(
        [&] {
          const std::vector<TVfdCall> calls = Calls();
          const std::vector<DWORD> workers = Workers(calls);
          writes.clear();
          if (workers.empty() || workers.back() == oldWorker) return false;
          for (const TVfdCall& call : calls) {
            if (call.threadId == workers.back() && call.function == kSetText) {
              writes.push_back(call);
            }
          }
          return std::any_of(writes.begin(), writes.end(), ShowsTheItem);
        },
        kItemTimeoutMs);
    return writes;
  }

  // Every request for the changed item logged from `since` on (GetTickCount64) gave
  // the new value, and one did.
  void ExpectOnlyTheNewValueServedSince(ULONGLONG since) {
    std::istringstream lines(ReadFileBytes(requestLog_));
    int requests = 0;
    for (std::string line; std::getline(lines, line);) {
      constexpr char kRequestPrefix[] = "request ms=";
      if (line.rfind(kRequestPrefix, 0) != 0 || line.find(kChangedItem) == std::string::npos) {
        continue;
      }
      const ULONGLONG at = std::strtoull(line.c_str() + sizeof(kRequestPrefix) - 1, nullptr, 10);
      if (at < since) continue;
      ++requests;
      EXPECT_NE(line.find(kChangedRequest), std::string::npos) << line;
    }
    EXPECT_GT(requests, 0);
  }

  // What the old worker last showed of the item.
  std::string OldScreen() {
    const std::vector<TVfdCall> calls = Calls();
    std::string shown;
    for (const TVfdCall& call : calls) {
      if (ShowsTheItem(call)) shown = call.arg2;
    }
    return shown;
  }

  // The new worker: "Preparing" first, then, as its first screen, the item with the
  // new value.
  void ExpectTheFirstScreenIsCurrent(DWORD oldWorker, const std::string& oldScreen) {
    const std::vector<TVfdCall> writes = NewWorkersWrites(oldWorker);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front().arg1, kPreparing);
    const auto firstItem = writes.begin() + 1;
    ASSERT_TRUE(ShowsTheItem(*firstItem)) << firstItem->arg1;
    EXPECT_NE(firstItem->arg2, oldScreen) << "a value of before the return shows as current";
    std::printf("[ figure ] the first screen after the return: '%s' (before: '%s')\n",
                firstItem->arg2.c_str(), oldScreen.c_str());
  }
};

// Seconds apart: long beside a poll period and the display's retry, though the rule
// does not depend on how long.
constexpr DWORD kAwayMs = 6000;

TEST_F(ReturnProgramTest, AfterAResumeTheFirstScreenShowsValuesReadAfterIt) {
  const std::string oldScreen = OldScreen();
  const DWORD oldWorker = Workers(Calls()).front();
  ASSERT_TRUE(Broadcast(PBT_APMSUSPEND));
  ASSERT_TRUE(ChangeTheServersValue());
  Sleep(kAwayMs);
  const ULONGLONG resumed = GetTickCount64();
  ASSERT_TRUE(Broadcast(PBT_APMRESUMEAUTOMATIC));
  ExpectTheFirstScreenIsCurrent(oldWorker, oldScreen);
  ExpectOnlyTheNewValueServedSince(resumed);
}

TEST_F(ReturnProgramTest, AfterTheFailedSavesBoxTheFirstScreenShowsValuesReadAfterIt) {
  const std::string oldScreen = OldScreen();
  const DWORD oldWorker = Workers(Calls()).front();
  // A folder where the settings file should be: the close's save fails and asks.
  ASSERT_TRUE(DeleteFileW(settings_.c_str()));
  ASSERT_TRUE(CreateDirectoryW(settings_.c_str(), nullptr));
  PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
  HWND box = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        box = nullptr;
        for (HWND window : TopLevelWindows(program_.Id())) {
          if (ClassNameOf(window) == L"#32770" && IsWindowVisible(window)) box = window;
        }
        return box != nullptr;
      },
      kItemTimeoutMs));
  ASSERT_TRUE(ChangeTheServersValue());
  Sleep(kAwayMs);
  const ULONGLONG back = GetTickCount64();
  PostMessageW(box, WM_COMMAND, IDNO, 0);
  ExpectTheFirstScreenIsCurrent(oldWorker, oldScreen);
  ExpectOnlyTheNewValueServedSince(back);
  RemoveDirectoryW(settings_.c_str());
}

// The display library's blank never returns (its control program busy with the same
// notice, say): the take-down gives up at its bound and the notice is answered. Windows
// allows about two seconds for the suspend notice, so the take-down's bound there is
// shorter and the answer comes inside the allowance; the log-off query, which Windows
// waits for longer, keeps the take-down's own bound. Each case runs a program of its own.
constexpr DWORD kSuspendAllowanceMs = 2000;
constexpr DWORD kSuspendTakeDownMs = 1500;
constexpr DWORD kTakeDownBoundMs = 2000;
// Windows tells the user after five seconds that a program holds the log-off up.
constexpr DWORD kLogOffPatienceMs = 5000;
// GetTickCount64 moves in steps of up to 15.6 ms on Windows.
constexpr DWORD kTickStepMs = 16;

struct TNoticeCase {
  const char* name;
  bool suspend;  // else the log-off query
  DWORD atLeastMs;
  DWORD belowMs;
};

void PrintTo(const TNoticeCase& c, std::ostream* out) { *out << c.name; }

class HangingBlankProgramTest : public SleepProgramTest,
                                public ::testing::WithParamInterface<TNoticeCase> {
 protected:
  // A new worker shows item 0 first: with a value, so that no blank write comes before
  // the take-down's.
  std::string Settings() const override { return SettingsWithOnlyItem(kDigitalSensor1Box); }
  std::string Scenario() const override { return kFirstItemScenario; }
  std::map<std::wstring, std::wstring> DisplayFaults() const override {
    // Ten minutes stand for a call that does not return.
    return {{L"SG_VFD_BLANK_BLOCK_MS", L"600000"}};
  }

  // Sends the case's notice as Windows does; how long until it was answered yes.
  ULONGLONG SendNotice(bool suspend) {
    const ULONGLONG sent = GetTickCount64();
    if (suspend) {
      EXPECT_TRUE(Broadcast(PBT_APMSUSPEND));
    } else {
      DWORD_PTR answer = FALSE;
      EXPECT_TRUE(SendMessageTimeoutW(mainWindow_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                      SMTO_NORMAL, kSendTimeoutMs, &answer));
      EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    }
    return GetTickCount64() - sent;
  }
};

TEST_P(HangingBlankProgramTest, TheNoticeIsAnsweredAtItsTakeDownsBound) {
  const TNoticeCase& c = GetParam();
  const ULONGLONG took = SendNotice(c.suspend);
  std::printf("[ figure ] %s with a blank that never returns: answered after %llu ms\n", c.name,
              took);
  EXPECT_GE(took + kTickStepMs, c.atLeastMs) << "the blank did not hang, or was not waited for";
  EXPECT_LT(took, c.belowMs);
  // The blank was still inside the library: no line for it, and no release after it.
  EXPECT_EQ(TakeDownFunctions(Calls()), std::vector<std::string>{});
}

const TNoticeCase kNoticeCases[] = {
    {"suspend notice", true, kSuspendTakeDownMs, kSuspendAllowanceMs},
    {"log-off query", false, kTakeDownBoundMs, kLogOffPatienceMs},
};

INSTANTIATE_TEST_SUITE_P(Notices, HangingBlankProgramTest, ::testing::ValuesIn(kNoticeCases),
                         [](const ::testing::TestParamInfo<TNoticeCase>& notice) {
                           return std::string(notice.param.suspend ? "Suspend" : "LogOff");
                         });

// A settings file that cannot be written holds up neither the end of the session nor
// a sleep: both are answered at once, and no box is shown.
TEST_F(SleepProgramTest,
       WithAnUnwritableSettingsFileTheSessionsQueryAndTheSuspendAreAnsweredAtOnce) {
  ASSERT_TRUE(DeleteFileW(settings_.c_str()));
  ASSERT_TRUE(CreateDirectoryW(settings_.c_str(), nullptr));
  ULONGLONG asked = GetTickCount64();
  ASSERT_TRUE(Broadcast(PBT_APMSUSPEND));
  std::printf("[ figure ] suspend notice to its answer, the settings unwritable: %llu ms\n",
              GetTickCount64() - asked);
  ASSERT_TRUE(Broadcast(PBT_APMRESUMEAUTOMATIC));
  ASSERT_TRUE(WaitForVfdCall(
      transcript_,
      [&](const TVfdCall& call) { return ShowsTheItem(call) && Workers(Calls()).size() > 1; },
      kItemTimeoutMs));

  asked = GetTickCount64();
  DWORD_PTR answer = FALSE;
  const bool answered = SendMessageTimeoutW(mainWindow_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                            SMTO_NORMAL, kSendTimeoutMs, &answer) != 0;
  const ULONGLONG took = GetTickCount64() - asked;
  EXPECT_TRUE(answered) << "the log-off waited " << took << " ms";
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  std::printf("[ figure ] log-off query to its answer, the settings unwritable: %llu ms\n", took);
  for (HWND window : TopLevelWindows(program_.Id())) {
    EXPECT_FALSE(ClassNameOf(window) == L"#32770" && IsWindowVisible(window)) << "a box is up";
    // A box left up is pressed away, so that the program can end.
    if (ClassNameOf(window) == L"#32770") PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
  SendMessageTimeoutW(mainWindow_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                      kSendTimeoutMs, nullptr);
  EXPECT_EQ(WaitForExit(), 0u);
  RemoveDirectoryW(settings_.c_str());
}

}  // namespace
}  // namespace vantorel::test
