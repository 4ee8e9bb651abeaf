// Vantorel.exe and its own settings file beside it: written at every close, loaded at
// start-up, and a close that cannot write it is shown and does not complete.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/settings/settings_test_support.h"
#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"

namespace vantorel::test {
namespace {

constexpr DWORD kBoxTimeoutMs = 30000;
// How long a program whose close was refused is watched for leaving anyway.
constexpr DWORD kStaysRunningMs = 1500;
constexpr UINT kGetTextTimeoutMs = 5000;
constexpr int kControlTextLength = 1024;

BOOL CALLBACK CollectChild(HWND child, LPARAM parameter) {
  reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(child);
  return TRUE;
}

// The texts of a window's controls; asked by message, as they belong to another process.
std::string ControlTexts(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, &CollectChild, reinterpret_cast<LPARAM>(&children));
  std::string texts;
  for (HWND child : children) {
    std::wstring text(kControlTextLength, L'\0');
    DWORD_PTR length = 0;
    if (SendMessageTimeoutW(child, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, kGetTextTimeoutMs, &length)) {
      text.resize(length);
      texts += Narrow(text) + "\n";
    }
  }
  return texts;
}

class SettingsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CopyInto(BinFolder() + L"Vantorel.exe", folder_.Path())); }

  // Starts the program and waits until start-up is over (the About window exists).
  HWND Start() { return StartProgram(folder_.File(L"Vantorel.exe")); }

  HWND StartProgram(const std::wstring& program) {
    TProcessOptions options;
    options.program = program;
    if (!program_.Start(options)) return nullptr;
    HWND mainWindow = WaitForWindow(program_.Id(), L"TForm1", kStartTimeoutMs);
    if (!WaitForWindow(program_.Id(), L"TForm3", kStartTimeoutMs)) return nullptr;
    return mainWindow;
  }

  DWORD CloseAndWait(HWND mainWindow) {
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    EXPECT_TRUE(program_.WaitForExit(kExitTimeoutMs, &exitCode)) << "the close did not complete";
    return exitCode;
  }

  TTempFolder folder_;
  std::wstring settings_ = folder_.File(L"Vantorel.INI");
  TChildProcess program_;
};

TEST_F(SettingsProgramTest, TheFirstCloseCreatesTheSettingsFileBesideTheProgram) {
  HWND mainWindow = Start();
  ASSERT_NE(mainWindow, nullptr);
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
  EXPECT_EQ(ReadFileBytes(settings_), SettingsFileText(AllItems(true), 10, true));
}

TEST_F(SettingsProgramTest, LoadedValuesGoBackAtTheClose) {
  TItemFlags items = AllItems(true);
  items[2] = items[19] = false;
  // A delay outside the up-down's range stays whole while the window is never shown.
  ASSERT_TRUE(WriteFileBytes(settings_, SettingsFileText(items, 65546, false)));
  HWND mainWindow = Start();
  ASSERT_NE(mainWindow, nullptr);
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
  EXPECT_EQ(ReadFileBytes(settings_), SettingsFileText(items, 65546, false));
}

TEST_F(SettingsProgramTest, AFileThatCannotBeWrittenKeepsTheProgramUntilItCan) {
  const std::string unchanged = "[Settings]\r\nDisplay delay=10\r\n";
  ASSERT_TRUE(WriteFileBytes(settings_, unchanged));
  HWND mainWindow = Start();
  ASSERT_NE(mainWindow, nullptr);

  // Another program reads the file and lets nobody write it meanwhile.
  HANDLE reader = CreateFileW(settings_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  HWND box = WaitForWindow(program_.Id(), L"#32770", kBoxTimeoutMs);
  ASSERT_NE(box, nullptr) << "no error box";
  // The box fills in its texts after it appears.
  const std::string message = "Unable to write to " + Narrow(settings_);
  std::string texts;
  WaitUntil(
      [&] {
        texts = ControlTexts(box);
        return texts.find(message) != std::string::npos;
      },
      kBoxTimeoutMs);
  EXPECT_NE(texts.find(message), std::string::npos) << texts;

  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }, kBoxTimeoutMs));
  EXPECT_FALSE(program_.WaitForExit(kStaysRunningMs)) << "the close completed";
  EXPECT_TRUE(IsWindow(mainWindow));
  CloseHandle(reader);
  EXPECT_EQ(ReadFileBytes(settings_), unchanged);

  // The next close runs the whole sequence again and now writes every key; the
  // delay keeps its place in the file.
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
  std::string expected = SettingsFileText(AllItems(true), 10, true);
  const std::string delayLine = "Display delay=10\r\n";
  expected.erase(expected.find(delayLine), delayLine.size());
  expected.insert(expected.find("\r\n") + 2, delayLine);
  EXPECT_EQ(ReadFileBytes(settings_), expected);
}

// The program lies in a folder whose name the single-byte code page cannot spell (a
// user's folder under C:\Users with a Cyrillic or Japanese name): its settings are
// read at start-up and written at the close as anywhere else.
TEST_F(SettingsProgramTest, AFolderNamedOutsideTheCodePageKeepsTheSettings) {
  const std::wstring name = L"\u041F\u0451\u0442\u0440 \u65E5\u672C";
  BOOL lost = FALSE;
  if (WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, nullptr, 0, nullptr, &lost) == 0 || !lost) {
    GTEST_SKIP() << "this system's code page spells the folder's name";
  }
  const std::wstring folder = folder_.File(name) + L"\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyInto(BinFolder() + L"Vantorel.exe", folder));
  const std::wstring settings = folder + L"Vantorel.INI";
  const std::string loaded = "[Settings]\r\nDisplay item 3=0\r\nDisplay delay=25\r\n";
  ASSERT_TRUE(WriteFileBytes(settings, loaded));

  HWND mainWindow = StartProgram(folder + L"Vantorel.exe");
  ASSERT_NE(mainWindow, nullptr);
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
  // What was read goes back, and the keys that were missing are added, as the same
  // single-byte text as anywhere else.
  TItemFlags items = AllItems(true);
  items[2] = false;
  std::string expected = SettingsFileText(items, 25, true);
  for (const std::string line : {"Display item 3=0\r\n", "Display delay=25\r\n"}) {
    expected.erase(expected.find(line), line.size());
  }
  expected.replace(0, std::string("[Settings]\r\n").size(), loaded);
  EXPECT_EQ(ReadFileBytes(settings), expected);
}

}  // namespace
}  // namespace vantorel::test
