// The start command of a poll pass that finds no server: which tbannav.exe it runs
// (never one in the working folder), what the started program is given (its own
// folder to work in among it), and the bounded wait for it, during which messages sent
// to this thread are answered.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "tbalancer/start_command_win.h"
#include "tests/support/win_test_support.h"

namespace vantorel {
namespace {

constexpr DWORD kServerStartTimeoutMs = 20000;
constexpr DWORD kSettleMs = 1000;  // time for a stray start to show in the start log
constexpr DWORD kChildTimeoutMs = 60000;
// How long after the start of the wait the test's notice comes.
constexpr DWORD kNoticeDelayMs = 300;
constexpr DWORD kNoticeTimeoutMs = 30000;
// Room for a slow machine around the wait's own bound.
constexpr DWORD kWaitSlackMs = 5000;
constexpr UINT kNoticeMessage = WM_APP + 1;
constexpr wchar_t kNoticeWindowClass[] = L"VantorelStartNoticeTest";
// Set in a copy of this program that runs one pass as a child process.
constexpr wchar_t kChildVariable[] = L"VANTOREL_START_TEST_CHILD";
constexpr char kServerProgram[] = "tbannav.exe";

std::vector<std::string> StartLines(const std::wstring& log) {
  std::vector<std::string> lines;
  std::istringstream text(test::ReadFileBytes(log));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("start ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::string Field(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + key.size() + 2;
  return line.substr(start, line.find(' ', start) - start);
}

std::wstring Lowered(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring WithoutTrailingBackslash(const std::wstring& folder) {
  return !folder.empty() && folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder;
}

std::wstring ImagePath(DWORD processId) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  const bool got = QueryFullProcessImageNameW(process, 0, path, &length) != FALSE;
  CloseHandle(process);
  return got ? std::wstring(path, length) : std::wstring();
}

// The working folder of this process for the life of the object.
class TScopedWorkingFolder {
 public:
  explicit TScopedWorkingFolder(const std::wstring& folder) {
    wchar_t old[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, old);
    old_ = old;
    SetCurrentDirectoryW(folder.c_str());
  }
  TScopedWorkingFolder(const TScopedWorkingFolder&) = delete;
  TScopedWorkingFolder& operator=(const TScopedWorkingFolder&) = delete;
  ~TScopedWorkingFolder() { SetCurrentDirectoryW(old_.c_str()); }

 private:
  std::wstring old_;
};

// A window of this thread whose handler closes the link as the main window's does for
// the log-off query and a suspend notice.
bool handledInsidePass = false;

LRESULT CALLBACK NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNoticeMessage) {
    handledInsidePass = PollPassRunning();
    CloseTBalancerLinkSoon();
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Takes the notices as the main window does.
class TNoticeWindow : public test::THiddenWindow {
 public:
  TNoticeWindow() : THiddenWindow(kNoticeWindowClass, &NoticeProc) {}
};

bool InChild() { return GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0; }

class StartCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dde_.Valid());
    SharedState.Reset();
    BuildItemTable();
    // A child runs with the stand-in's environment of the case that started it.
    if (!InChild()) tbannav_.ApplyToThisProcess();
    DdeLink().WhileConnecting = [this] { ++connects_; };
  }

  void TearDown() override {
    DdeLink().WhileConnecting = nullptr;
    DdeLink().StartCalls = SystemStartCalls();
  }

  test::TTempFolder folder_;
  test::TTbannavCase tbannav_{folder_, test::kRefusingScenario};
  TDdeInstance dde_;
  int connects_ = 0;
};

// What CreateProcess was given.
struct TStarted {
  std::wstring path;
  std::wstring commandLine;
  std::wstring folder;
  DWORD flags = 0;
  WORD show = 0;
};

// Only the program's own folder, the system folders and PATH are searched: a copy in
// the working folder is passed over for the one beside the program. The server is
// given the command line that the start command always gave, minimised without
// activation, and its own folder to work in. A program that cannot be started is a
// failed start: no second connect.
TEST_F(StartCommandTest, TheProgramsFolderCopyIsStartedMinimisedWithTheStartCommandsLine) {
  const test::TTempFolder working;
  ASSERT_TRUE(test::CopyInto(test::BinFolder() + test::Wide(kServerProgram), working.Path()));
  const TScopedWorkingFolder inWorking(working.Path());
  std::vector<TStarted> started;
  DdeLink().StartCalls.CreateProcess =
      [&](const std::wstring& path, const std::wstring& commandLine, const std::wstring& folder,
          const STARTUPINFOW& startup) -> HANDLE {
    started.push_back({path, commandLine, folder, startup.dwFlags, startup.wShowWindow});
    return nullptr;
  };
  PollTBalancer();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(Lowered(started[0].path), Lowered(test::BinFolder() + test::Wide(kServerProgram)));
  EXPECT_EQ(started[0].commandLine, L"tbannav tban");
  EXPECT_EQ(Lowered(started[0].folder), Lowered(WithoutTrailingBackslash(test::BinFolder())));
  EXPECT_NE(started[0].flags & STARTF_USESHOWWINDOW, 0u);
  EXPECT_EQ(started[0].show, SW_SHOWMINNOACTIVE);
  EXPECT_EQ(connects_, 1) << "connected again after a start that failed";
  EXPECT_FALSE(SharedState.Connected);
}

// The started program's working folder: its own, as Windows writes a folder.
TEST(StartCommandFolders, TheWorkingFolderIsTheProgramsFolderADrivesRootWithItsBackslash) {
  struct TCase {
    const wchar_t* path;
    const wchar_t* folder;
  };
  const TCase cases[] = {
      {L"C:\\Program Files\\T-Balancer\\tbannav.exe", L"C:\\Program Files\\T-Balancer"},
      {L"C:\\tbannav.exe", L"C:\\"},
      {L"\\\\server\\share\\tbannav.exe", L"\\\\server\\share"},
      {L"Z:/opt/tbannav.exe", L"Z:/opt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::Narrow(c.path));
    EXPECT_EQ(FolderOfFile(c.path), c.folder);
  }
}

TEST(StartCommandFolders, TheFirstFolderHoldingTheProgramAsAFileCounts) {
  const test::TTempFolder empty;
  const test::TTempFolder withDirectory;  // a folder of the program's name is no program
  ASSERT_TRUE(CreateDirectoryW(withDirectory.File(L"tbannav.exe").c_str(), nullptr));
  const test::TTempFolder first;
  const test::TTempFolder second;
  ASSERT_TRUE(test::WriteFileBytes(first.File(L"tbannav.exe"), "MZ"));
  ASSERT_TRUE(test::WriteFileBytes(second.File(L"tbannav.exe"), "MZ"));
  EXPECT_EQ(FindInFolders({L"", empty.Path(), withDirectory.Path(), first.Path(), second.Path()},
                          L"tbannav.exe"),
            first.File(L"tbannav.exe"));
  EXPECT_EQ(FindInFolders({empty.Path(), withDirectory.Path()}, L"tbannav.exe"), L"");
  EXPECT_EQ(FindInFolders({}, L"tbannav.exe"), L"");
}

// A copy of this program, in a folder with or without tbannav.exe, runs one pass with
// a stand-in planted in its working folder. The planted one never runs: without a copy
// beside the program the start fails (one connect); with one, that copy runs.
TEST_F(StartCommandTest, AProgramPlantedInTheWorkingFolderNeverRuns) {
  if (InChild()) {
    PollTBalancer();
    const bool beside = test::FileExists(test::BinFolder() + test::Wide(kServerProgram));
    EXPECT_EQ(connects_, beside ? 2 : 1);
    EXPECT_FALSE(SharedState.Connected);
    return;
  }
  struct TCase {
    const char* Label;
    bool BesideTheProgram;
  };
  for (const TCase c : {TCase{"none beside the program", false}, TCase{"one beside", true}}) {
    SCOPED_TRACE(c.Label);
    const test::TTempFolder programFolder;
    const test::TTempFolder working;
    const test::TTempFolder logs;
    test::TTbannavCase tbannav(logs, test::kRefusingScenario);
    const std::wstring server = test::BinFolder() + test::Wide(kServerProgram);
    ASSERT_TRUE(test::CopyInto(server, working.Path()));
    if (c.BesideTheProgram) {
      ASSERT_TRUE(test::CopyInto(server, programFolder.Path()));
    }

    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(test::CopyInto(self, programFolder.Path()));
    const std::wstring name =
        std::wstring(self).substr(std::wstring(self).find_last_of(L"\\/") + 1);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    test::TProcessOptions options;
    options.program = programFolder.File(name);
    options.arguments =
        L"--gtest_filter=" + test::Wide(info->test_suite_name()) + L"." + test::Wide(info->name());
    options.environment = tbannav.Environment();
    options.environment[kChildVariable] = L"1";
    options.folder = working.Path();
    test::TChildProcess child;
    ASSERT_TRUE(child.Start(options));
    ASSERT_TRUE(test::DispatchUntil([&] { return !child.Running(); }, kChildTimeoutMs));
    DWORD exitCode = 1;
    ASSERT_TRUE(child.WaitForExit(0, &exitCode));
    EXPECT_EQ(exitCode, 0u) << "the pass in the child failed";

    if (!c.BesideTheProgram) {
      Sleep(kSettleMs);
      EXPECT_TRUE(StartLines(tbannav.StartLog()).empty()) << "the planted tbannav.exe ran";
      continue;
    }
    ASSERT_TRUE(
        test::WaitUntil([&] { return !tbannav.Listening().empty(); }, kServerStartTimeoutMs));
    const std::vector<std::string> starts = StartLines(tbannav.StartLog());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(Field(starts[0], "args"), "tban");
    // It works in its own folder, not in the working folder it was started from.
    EXPECT_EQ(Lowered(test::Wide(Field(starts[0], "folder"))),
              Lowered(WithoutTrailingBackslash(programFolder.Path())));
    EXPECT_EQ(Lowered(ImagePath(tbannav.Listening().front())),
              Lowered(programFolder.File(test::Wide(kServerProgram))));
  }
}

// A started program that never comes to its message loop: the wait ends at its bound,
// and the pass connects once more. A message sent to this thread during the wait (the
// log-off query, a suspend notice) is answered at once, and its close of the link
// ends the wait with no second connect.
TEST_F(StartCommandTest, TheWaitForTheStartedProgramIsBoundedAndAnswersSentMessages) {
  const TNoticeWindow notices;
  ASSERT_NE(notices.Get(), nullptr);
  // The started "program" is this process, which the seam says is never idle; each of
  // its waits takes as long as asked, as a real wait would.
  DdeLink().StartCalls.CreateProcess = [](const std::wstring&, const std::wstring&,
                                          const std::wstring&, const STARTUPINFOW&) -> HANDLE {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return self;
  };
  struct TCase {
    const char* Label;
    bool Notice;
  };
  for (const TCase c : {TCase{"no message", false}, TCase{"a notice during the wait", true}}) {
    SCOPED_TRACE(c.Label);
    connects_ = 0;
    handledInsidePass = false;
    std::thread sender;
    std::atomic<ULONGLONG> answeredAt{0};
    std::atomic<bool> answered{false};
    ULONGLONG sentAt = 0;
    DdeLink().StartCalls.WaitForInputIdle = [&](HANDLE, DWORD ms) -> DWORD {
      if (c.Notice && !sender.joinable()) {
        sender = std::thread([&] {
          Sleep(kNoticeDelayMs);
          sentAt = GetTickCount64();
          DWORD_PTR result = 0;
          answered = SendMessageTimeoutW(notices.Get(), kNoticeMessage, 0, 0, SMTO_NORMAL,
                                         kNoticeTimeoutMs, &result) != 0;
          answeredAt = GetTickCount64();
        });
      }
      Sleep(ms);
      return WAIT_TIMEOUT;
    };
    const ULONGLONG start = GetTickCount64();
    PollTBalancer();
    const ULONGLONG end = GetTickCount64();
    if (sender.joinable()) sender.join();
    std::printf("%s: the pass took %llu ms\n", c.Label, end - start);
    EXPECT_LT(end - start, kStartWaitMs + kWaitSlackMs) << "the wait is not bounded";
    if (!c.Notice) {
      EXPECT_GE(end - start, kStartWaitMs);
      EXPECT_EQ(connects_, 2) << "a started program is connected to after the wait";
      continue;
    }
    ASSERT_TRUE(answered) << "the notice was not answered";
    std::printf("the notice was answered %llu ms after it was sent\n", answeredAt - sentAt);
    EXPECT_TRUE(handledInsidePass) << "the notice was answered only after the pass";
    EXPECT_LT(end - start, kStartWaitMs) << "the close did not end the wait";
    EXPECT_EQ(connects_, 1) << "connected after the close";
  }
}

}  // namespace
}  // namespace vantorel
