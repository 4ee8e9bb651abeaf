// Vantorel.exe with both stand-ins beside it, against a fan-controller server that
// never answers one item: what the display shows, and how often the alarm is read.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

constexpr DWORD kServerStartTimeoutMs = 20000;
// The start-up pass waits out one request time-out before the window exists.
constexpr DWORD kStartTimeoutMs = 40000;
constexpr DWORD kExitTimeoutMs = 30000;
// A change reaches the display within two passes, each one request time-out (10 s)
// and the poll timer's 2 s; room for a slow machine on top.
constexpr DWORD kChangeTimeoutMs = 45000;
constexpr DWORD kReloadMs = 500;  // the server looks at its scenario every 200 ms

constexpr char kSetText[] = "iMONVFD_SetText";
constexpr char kHardwareError[] = "Hardware error:";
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
  void SetUp() override {
    ASSERT_TRUE(CopyProgramWithStandIns(folder_.Path()));
  }

  void TearDown() override {
    CloseProgram(program_, kExitTimeoutMs);
  }

  // The server listens before the program starts, so the start-up pass talks to it.
  void StartServer() {
    TProcessOptions options;
    options.program = folder_.File(L"tbannav.exe");
    options.arguments = L"\"" + tbannav_.Scenario() + L"\"";
    options.environment = tbannav_.Environment();
    ASSERT_TRUE(server_.Start(options));
    ASSERT_TRUE(WaitUntil([&] { return !tbannav_.Listening().empty(); }, kServerStartTimeoutMs));
  }

  void StartProgram() {
    ASSERT_TRUE(WriteFileBytes(folder_.File(L"Vantorel.INI"), SettingsWithOnlyItem(kDigitalSensor6Box)));
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.environment = VfdStandInEnvironment(transcript_);
    for (const auto& [name, value] : tbannav_.Environment()) options.environment[name] = value;
    ASSERT_TRUE(program_.Start(options));
    ASSERT_NE(WaitForWindow(program_.Id(), L"TForm1", kStartTimeoutMs), nullptr);
  }

  // In one step, so that the server never reads half a file.
  void ReplaceScenario(const std::string& text) {
    const std::wstring next = folder_.File(L"next.ini");
    ASSERT_TRUE(WriteFileBytes(next, text));
    ASSERT_TRUE(MoveFileExW(next.c_str(), tbannav_.Scenario().c_str(), MOVEFILE_REPLACE_EXISTING));
    Sleep(kReloadMs);
  }

  bool WaitForLines(const std::string& upper, const std::string& lower) {
    return WaitForVfdCall(
        transcript_,
        [&](const TVfdCall& call) {
          return call.function == kSetText && call.arg1 == upper && call.arg2 == lower;
        },
        kChangeTimeoutMs);
  }

  bool EverShown(const std::string& upper) const {
    for (const TVfdCall& call : ReadVfdTranscript(transcript_)) {
      if (call.function == kSetText && call.arg1 == upper) return true;
    }
    return false;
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
  std::wstring transcript_ = folder_.File(L"vfd-transcript.txt");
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

  ReplaceScenario(Scenario("After", "0"));
  ASSERT_TRUE(WaitForLines("After", kLowerLine)) << "the renamed sensor never showed";
  EXPECT_FALSE(EverShown(kHardwareError));

  ReplaceScenario(Scenario("After", "18"));
  ASSERT_TRUE(WaitForLines(kHardwareError, "Overheating")) << "the alarm never showed";

  const std::vector<long long> alarmReads = RequestTimes("alarm");
  std::printf("alarm read at intervals of:");
  for (size_t i = 1; i < alarmReads.size(); ++i) {
    std::printf(" %.1f", static_cast<double>(alarmReads[i] - alarmReads[i - 1]) / 1000.0);
  }
  std::printf(" s\n");
}

}  // namespace
}  // namespace vantorel::test
