// Vantorel.exe with both stand-ins beside it, against a fan-controller server that
// never answers the client's terminate (a hung server): how long the suspend notice
// and the log-off query wait for their answers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/support/program_run_win.h"
#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

// The close of a program whose server leaves its terminate unanswered.
constexpr DWORD kHungServerExitTimeoutMs = 40000;
// Two passes and a disconnect that waits out Wine's 10 s, with room on top.
constexpr DWORD kPassTimeoutMs = 45000;
constexpr DWORD kAnswerTimeoutMs = 60000;
// A notice answered later than this waited on the server: the display's take-down
// alone is bounded by 2 s.
constexpr ULONGLONG kAnsweredSoonMs = 5000;
// Wine's DDEML waits this long for the terminate's answer and answers nothing meanwhile.
constexpr ULONGLONG kWineDisconnectWaitMs = 10000;
// The poll timer's period: the next pass, and its reset's disconnect, begin then.
constexpr DWORD kPollPeriodMs = 2000;
constexpr DWORD kIntoTheResetMs = 500;
// Requests of one pass: every named item.
constexpr size_t kRequestsPerPass = 55;

constexpr char kScenario[] = "[behaviour]\r\nterminate=ignore\r\n[items]\r\nalarm=0\r\n";

class HungServerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyProgramWithStandIns(folder_.Path()));
    ASSERT_TRUE(StartServerStandIn(server_, folder_, tbannav_, kServerStartTimeoutMs));
    window_ = StartProgramWithStandIns(program_, folder_, tbannav_,
                                       folder_.File(L"vfd-transcript.txt"), kSlowStartTimeoutMs);
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override { CloseProgram(program_, kHungServerExitTimeoutMs); }

  size_t Count(const std::string& event) const {
    size_t count = 0;
    std::istringstream lines(ReadFileBytes(tbannav_.RequestLog()));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(event + " ", 0) == 0) ++count;
    }
    return count;
  }

  // Waits until the program's pass `pass` (from 1) has had its last answer: the
  // program is then between passes for the poll timer's period.
  bool WaitForPassEnd(size_t pass) {
    return WaitUntil([&] { return Count("request") >= pass * kRequestsPerPass; }, kPassTimeoutMs);
  }

  // Sends `message` as Windows does and gives how long the answer took (ms).
  ULONGLONG TimedAnswer(UINT message, WPARAM wParam, LPARAM lParam, const char* what) {
    const ULONGLONG start = GetTickCount64();
    DWORD_PTR result = 0;
    const bool answered = SendMessageTimeoutW(window_, message, wParam, lParam, SMTO_NORMAL,
                                              kAnswerTimeoutMs, &result) != 0;
    const ULONGLONG ms = GetTickCount64() - start;
    std::printf("%s: answered after %llu ms\n", what, ms);
    EXPECT_TRUE(answered) << what;
    return ms;
  }

  TTempFolder folder_;
  TTbannavCase tbannav_{folder_, kScenario};
  TChildProcess server_;
  TChildProcess program_;
  HWND window_ = nullptr;
};

// Between passes the handlers wait for no disconnect: the conversation ends from the
// message loop after the answer. Under Wine, whose DDEML delivers nothing while it
// waits, a message that comes during such a disconnect (this one, or a pass's) waits
// for it; Windows answers it inside the wait.
TEST_F(HungServerProgramTest, TheSuspendAndTheLogOffQueryAreAnsweredWithoutWaitingOnTheServer) {
  ASSERT_TRUE(WaitForPassEnd(1));
  EXPECT_LT(TimedAnswer(WM_POWERBROADCAST, PBT_APMSUSPEND, 0, "suspend between passes"),
            kAnsweredSoonMs);
  TimedAnswer(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0,
              "resume right after (behind the suspend's disconnect under Wine)");

  // The resume's pass at once, on a new conversation.
  ASSERT_TRUE(WaitForPassEnd(2));
  EXPECT_LT(TimedAnswer(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, "log-off query between passes"),
            kAnsweredSoonMs);
  TimedAnswer(WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF,
              "log-off cancelled right after (behind the query's disconnect under Wine)");

  // Inside the next pass's reset, whose disconnect waits on the server.
  ASSERT_TRUE(WaitForPassEnd(3));
  Sleep(kPollPeriodMs + kIntoTheResetMs);
  const ULONGLONG inside =
      TimedAnswer(WM_POWERBROADCAST, PBT_APMSUSPEND, 0, "suspend inside a pass's disconnect");
  EXPECT_LT(inside, (RunningUnderWine() ? kWineDisconnectWaitMs : 0) + kAnsweredSoonMs);
}

}  // namespace
}  // namespace vantorel::test
