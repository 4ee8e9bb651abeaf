// Vantorel.exe with both stand-ins: the About window opened while the program is idle,
// and while it waits in DdeConnect for a server slow to accept (a click sent from
// another process, which the connect's wait delivers). It opens only once the pass has
// ended, and while it stays open the poll goes on: a value changed on the server
// reaches the display.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run_win.h"
#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

// Bounds that show a hang.
constexpr DWORD kConnectTimeoutMs = 20000;
constexpr DWORD kOpenTimeoutMs = 15000;
// A value changed on the server is on the display within this while About is open.
constexpr DWORD kValueTimeoutMs = 15000;
// The server answers every initiate this late: about half the time the program sits
// in DdeConnect.
constexpr int kSlowAcceptMs = 2000;

constexpr int kDigitalSensor1Box = 1;

// The degree sign of Windows-1252.
std::string LowerLine(int halfDegrees) {
  return std::to_string(halfDegrees / 2) + (halfDegrees % 2 ? ".5" : ".0") + "\x20\xB0" + "C";
}

std::string Scenario(int initiateDelayMs, int temp0) {
  return "[behaviour]\r\ninitiate_delay=" + std::to_string(initiateDelayMs) +
         "\r\n[items]\r\ntemp(0)=" + std::to_string(temp0) + "\r\ntempname(0)=CPU\r\nalarm=0\r\n";
}

// A request log line's field, "" when it has none.
std::string Field(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 2;
  return line.substr(from, line.find(' ', from) - from);
}

std::vector<std::string> LogLines(const std::wstring& path, const std::string& event) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFileBytes(path));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(event + " ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

struct TWhen {
  const char* name;
  bool insideConnect;
};

class AboutProgramTest : public ::testing::TestWithParam<TWhen> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyProgramWithStandIns(folder_.Path()));
    ASSERT_TRUE(WriteFileBytes(tbannav_.Scenario(), Scenario(DelayMs(), temp0_)));
    ASSERT_TRUE(StartServerStandIn(server_, folder_, tbannav_, kServerStartTimeoutMs));

    ASSERT_TRUE(
        WriteFileBytes(folder_.File(L"Vantorel.INI"), SettingsWithOnlyItem(kDigitalSensor1Box)));
    mainWindow_ =
        StartProgramWithStandIns(program_, folder_, tbannav_, transcript_, kSlowStartTimeoutMs);
    ASSERT_NE(mainWindow_, nullptr);
    about_ = WaitForWindow(program_.Id(), L"TForm3", kSlowStartTimeoutMs);
    ASSERT_NE(about_, nullptr);
    for (HWND child : ChildWindows(mainWindow_)) {
      if (TextOf(child) == L"&About") aboutButton_ = child;
    }
    ASSERT_NE(aboutButton_, nullptr);
  }

  void TearDown() override {
    if (about_ && IsWindowVisible(about_)) PostMessageW(about_, WM_CLOSE, 0, 0);
    CloseProgram(program_, kExitTimeoutMs);
  }

  int DelayMs() const { return GetParam().insideConnect ? kSlowAcceptMs : 0; }

  // What a click on "&About" makes the button send to its window.
  WPARAM AboutClick() const { return MAKEWPARAM(GetDlgCtrlID(aboutButton_), BN_CLICKED); }

  bool Shown(int temp0) const {
    return WaitForVfdCall(
        transcript_,
        [&](const TVfdCall& call) {
          return call.function == kSetText && call.arg1 == "CPU" && call.arg2 == LowerLine(temp0);
        },
        kValueTimeoutMs);
  }

  // In one step, so that the server never reads half a file.
  void ReplaceScenario(const std::string& text) {
    const std::wstring next = folder_.File(L"next.ini");
    ASSERT_TRUE(WriteFileBytes(next, text));
    ASSERT_TRUE(MoveFileExW(next.c_str(), tbannav_.Scenario().c_str(), MOVEFILE_REPLACE_EXISTING));
    Sleep(kReloadMs);
  }

  // How many requests the server logged on the conversation, and when the last came.
  std::pair<std::size_t, long long> RequestsOf(const std::string& conversation) const {
    std::size_t requests = 0;
    long long last = 0;
    for (const std::string& line : LogLines(tbannav_.RequestLog(), "request")) {
      if (Field(line, "conv") != conversation) continue;
      ++requests;
      last = std::atoll(Field(line, "ms").c_str());
    }
    return {requests, last};
  }

  TTempFolder folder_;
  TTbannavCase tbannav_{folder_, ""};
  std::wstring transcript_ = folder_.File(L"vfd-transcript.txt");
  TChildProcess server_;
  TChildProcess program_;
  HWND mainWindow_ = nullptr;
  HWND about_ = nullptr;
  HWND aboutButton_ = nullptr;
  int temp0_ = 90;
};

TEST_P(AboutProgramTest, AboutOpensAfterTheDdeCallAndTheDisplayStaysCurrentWhileItIsOpen) {
  ASSERT_TRUE(Shown(temp0_)) << "the first value never showed";
  std::string conversation;
  if (GetParam().insideConnect) {
    // The click comes as soon as the server has seen a new initiate: the program
    // waits in DdeConnect for kSlowAcceptMs from then. A sent message is what the
    // connect's wait delivers.
    const std::size_t seen = LogLines(tbannav_.RequestLog(), "connect").size();
    std::vector<std::string> connects;
    ASSERT_TRUE(WaitUntil(
        [&] {
          connects = LogLines(tbannav_.RequestLog(), "connect");
          return connects.size() > seen;
        },
        kConnectTimeoutMs));
    ASSERT_TRUE(SendNotifyMessageW(mainWindow_, WM_COMMAND, AboutClick(),
                                   reinterpret_cast<LPARAM>(aboutButton_)));
    conversation = Field(connects.back(), "conv");
  } else {
    ASSERT_TRUE(PostMessageW(mainWindow_, WM_COMMAND, AboutClick(),
                             reinterpret_cast<LPARAM>(aboutButton_)));
  }
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(about_) != FALSE; }, kOpenTimeoutMs))
      << "About never opened";
  const ULONGLONG opened = GetTickCount64();

  if (GetParam().insideConnect) {
    // Not nested in the connect: the pass on that conversation had ended before the
    // window showed, after the DDE call in which the click came (the pass asks nothing
    // more then) or after its last request.
    const auto [requests, lastRequest] = RequestsOf(conversation);
    EXPECT_LE(lastRequest, static_cast<long long>(opened));
    if (requests > 0) {
      std::printf(
          "About showed %lld ms after the pass's last request (seen from outside); "
          "the pass made %zu of its 55 requests\n",
          static_cast<long long>(opened) - lastRequest, requests);
    }
  }

  // While it stays open, the server's new value reaches the display.
  ReplaceScenario(Scenario(DelayMs(), temp0_ + 3));
  EXPECT_TRUE(Shown(temp0_ + 3)) << "the new value never reached the display";
  EXPECT_TRUE(IsWindowVisible(about_)) << "About closed meanwhile";
  if (GetParam().insideConnect) {
    EXPECT_LE(RequestsOf(conversation).second, static_cast<long long>(opened))
        << "the pass on that conversation went on after About showed";
  }
}

INSTANTIATE_TEST_SUITE_P(When, AboutProgramTest,
                         ::testing::Values(TWhen{"WhileIdle", false},
                                           TWhen{"WhileAConnectWaits", true}),
                         [](const ::testing::TestParamInfo<TWhen>& when) {
                           return std::string(when.param.name);
                         });

}  // namespace
}  // namespace vantorel::test
