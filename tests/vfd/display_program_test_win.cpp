// Vantorel.exe with both stand-ins beside it: a value that the fan controller's
// software serves reaches the display, converted and with its unit.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 30000;
// The first poll may find the server still starting; the next poll is two seconds on.
constexpr DWORD kValueTimeoutMs = 20000;

constexpr char kSetText[] = "iMONVFD_SetText";
constexpr char kStartLinePrefix[] = "start pid=";

// Only "Digital sensor 4" (display item 3) rotates, without the splash.
std::string OnlyDigitalSensor4Settings() {
  std::string settings = "[Settings]\r\n";
  for (int box = 1; box <= 20; ++box) {
    settings += "Display item " + std::to_string(box) + "=" + (box == 4 ? "1" : "0") + "\r\n";
  }
  settings += "Display delay=10\r\nShow splash=0\r\n";
  return settings;
}

constexpr char kScenario[] =
    "[behaviour]\r\n"
    "conversations=accept\r\n"
    "[items]\r\n"
    "temp(3)=91\r\n"
    "tempname(3)=Water in\r\n"
    "alarm=0\r\n";

class DisplayProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* file : {L"Vantorel.exe", L"tbannav.exe"}) {
      ASSERT_TRUE(CopyInto(BinFolder() + file, folder_.Path())) << Narrow(file);
    }
    ASSERT_TRUE(CopyInto(VfdStandInFolder() + L"SG_VFD.DLL", folder_.Path()));
  }

  void TearDown() override {
    if (program_.Running()) {
      if (HWND window = WaitForWindow(program_.Id(), L"TForm1", 0)) {
        PostMessageW(window, WM_CLOSE, 0, 0);
      }
      program_.WaitForExit(kExitTimeoutMs);
    }
    // The server that the program started outlives it.
    for (DWORD server : ServerProcesses()) KillProcessById(server);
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

  // The ids of the fan-controller stand-ins started during the case.
  std::vector<DWORD> ServerProcesses() const {
    std::vector<DWORD> ids;
    const std::string log = ReadFileBytes(startLog_);
    for (std::size_t at = log.find(kStartLinePrefix); at != std::string::npos;
         at = log.find(kStartLinePrefix, at + 1)) {
      ids.push_back(static_cast<DWORD>(
          std::strtoul(log.c_str() + at + sizeof(kStartLinePrefix) - 1, nullptr, 10)));
    }
    return ids;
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
  ASSERT_NE(Start(OnlyDigitalSensor4Settings(), kScenario), nullptr);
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
