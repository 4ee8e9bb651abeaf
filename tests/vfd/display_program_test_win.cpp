// Vantorel.exe with both stand-ins beside it: a value that the fan controller's
// software serves reaches the display, converted and with its unit.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

// The first poll may find the server still starting; the next poll is two seconds on.
constexpr DWORD kValueTimeoutMs = 20000;

class DisplayProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyProgramWithStandIns(folder_.Path())); }

  void TearDown() override {
    CloseProgram(program_, kExitTimeoutMs);
    // The server that the program started outlives it.
    for (DWORD server : StartedServers(startLog_)) KillProcessById(server);
  }

  HWND Start(const std::string& settings, const std::string& scenario) {
    if (!WriteFileBytes(folder_.File(L"Vantorel.INI"), settings) ||
        !WriteFileBytes(folder_.File(L"scenario.ini"), scenario)) {
      return nullptr;
    }
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.environment = VfdStandInEnvironment(transcript_);
    options.environment[L"TBANNAV_SCENARIO"] = folder_.File(L"scenario.ini");
    options.environment[L"TBANNAV_START_LOG"] = startLog_;
    options.environment[L"TBANNAV_REQUEST_LOG"] = L"";
    if (!program_.Start(options)) return nullptr;
    return WaitForWindow(program_.Id(), L"TForm1", kStartTimeoutMs);
  }

  std::vector<TVfdCall> Writes() const {
    std::vector<TVfdCall> writes;
    for (const TVfdCall& call : ReadVfdTranscript(transcript_)) {
      if (call.function == kSetText) writes.push_back(call);
    }
    return writes;
  }

  TTempFolder folder_;
  std::wstring transcript_ = folder_.File(L"vfd-transcript.txt");
  std::wstring startLog_ = folder_.File(L"tbannav-start.log");
  TChildProcess program_;
};

TEST_F(DisplayProgramTest, TheRoadOfOneValue) {
  ASSERT_NE(Start(SettingsWithOnlyItem(kDigitalSensor4Box), kWaterInScenario), nullptr);
  // temp(3) = 91 is halved to 45.5 and shown under its sensor's name, with the
  // Windows-1252 degree sign.
  const std::string lower =
      "45.5\x20\xB0"
      "C";
  const auto showsTheValue = [&](const TVfdCall& call) {
    return call.function == kSetText && call.arg1 == "Water in" && call.arg2 == lower;
  };
  ASSERT_TRUE(WaitForVfdCall(transcript_, showsTheValue, kValueTimeoutMs));
  // One item selected: every later pass shows it again.
  ASSERT_TRUE(WaitUntil(
      [&] {
        int shown = 0;
        for (const TVfdCall& write : Writes()) shown += showsTheValue(write) ? 1 : 0;
        return shown >= 2;
      },
      kValueTimeoutMs));
  const std::vector<TVfdCall> writes = Writes();
  bool seen = false;
  for (const TVfdCall& write : writes) {
    if (seen) {
      EXPECT_TRUE(showsTheValue(write)) << write.arg1;
    }
    seen = seen || showsTheValue(write);
  }
}

}  // namespace
}  // namespace vantorel::test
