// Vantorel.exe as a user starts it: hidden at start, closed by the same message the
// close box sends, the display blanked and released by shutdown, exit 0; a close that
// a display call which never returns cannot hold up, the worker's or shutdown's own;
// and a close whose save fails leaves the program running as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"
#include "vcl/thread_win.h"

namespace vantorel::test {
namespace {

// The session's mutex by which a start finds that Vantorel already runs.
constexpr wchar_t kSingleInstanceMutex[] = L"Local\\Vantorel.SingleInstance";

class ProgramTest : public ::testing::Test {
 protected:
  // A folder of its own for each case, so that the settings file is the case's own.
  void Prepare(bool withDisplayLibrary) {
    ASSERT_TRUE(CopyInto(BinFolder() + L"Vantorel.exe", folder_.Path()));
    if (withDisplayLibrary) {
      ASSERT_TRUE(CopyInto(BinFolder() + L"SG_VFD.DLL", folder_.Path()));
    }
  }

  HWND Start(const std::map<std::wstring, std::wstring>& standIn = {}) {
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.environment = VfdStandInEnvironment(transcript_);
    for (const auto& [name, value] : standIn) options.environment[name] = value;
    if (!program_.Start(options)) return nullptr;
    return WaitForWindow(program_.Id(), L"TForm1", kStartTimeoutMs);
  }

  DWORD CloseAndWait(HWND mainWindow) {
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    EXPECT_TRUE(program_.WaitForExit(kExitTimeoutMs, &exitCode));
    return exitCode;
  }

  // Closes as the close box would and prints how long the program took to end, with
  // `what` naming the case's figure; the exit code, or 1 when it did not end in time.
  DWORD CloseAndTime(HWND mainWindow, const char* what) {
    const auto requested = std::chrono::steady_clock::now();
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    const bool ended = program_.WaitForExit(kExitTimeoutMs, &exitCode);
    EXPECT_TRUE(ended) << "the close hangs";
    const auto closeToExit = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - requested);
    std::printf("[ figure ] %s: close request to exit %lld ms\n", what,
                static_cast<long long>(closeToExit.count()));
    return ended ? exitCode : 1;
  }

  // Starts the program once more beside the first, with a display transcript of its
  // own, and waits for it to end; its exit code, or 1 when it did not end.
  DWORD StartAnotherAndWait(const std::wstring& transcript) {
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.environment = VfdStandInEnvironment(transcript);
    TChildProcess another;
    if (!another.Start(options)) return 1;
    const ULONGLONG started = GetTickCount64();
    DWORD exitCode = 1;
    EXPECT_TRUE(another.WaitForExit(kExitTimeoutMs, &exitCode));
    std::printf("the second start ended after %llu ms\n", GetTickCount64() - started);
    return exitCode;
  }

  TTempFolder folder_;
  std::wstring transcript_ = folder_.File(L"vfd-transcript.txt");
  TChildProcess program_;
};

TEST_F(ProgramTest, StartsWithNoWindowShown) {
  Prepare(true);
  HWND mainWindow = Start();
  ASSERT_NE(mainWindow, nullptr);
  // Start-up has finished once the About window exists too.
  ASSERT_NE(WaitForWindow(program_.Id(), L"TForm3", kStartTimeoutMs), nullptr);
  for (HWND window : TopLevelWindows(program_.Id())) {
    EXPECT_FALSE(IsWindowVisible(window)) << Narrow(ClassNameOf(window));
  }
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
}

TEST_F(ProgramTest, CloseBlanksThenReleasesTheDisplayAndExitsWithZero) {
  Prepare(true);
  HWND mainWindow = Start();
  ASSERT_NE(mainWindow, nullptr);
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);

  const std::vector<TVfdCall> calls = ReadVfdTranscript(transcript_);
  // Shutdown's calls, on its helper thread: not the worker's.
  const std::vector<TVfdCall> shutdown = TakeDownCalls(calls);
  ASSERT_EQ(shutdown.size(), 2u);
  EXPECT_EQ(shutdown[0].function, "iMONVFD_SetText");
  EXPECT_EQ(shutdown[0].arg1, "");
  EXPECT_EQ(shutdown[0].arg2, "");
  EXPECT_EQ(shutdown[1].function, "iMONVFD_Uninit");
  // Nothing reaches the display after it has been released.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().function, "iMONVFD_Uninit");
  EXPECT_EQ(calls.back().threadId, shutdown[1].threadId);
}

TEST_F(ProgramTest, StartsAndClosesCleanlyWithoutTheDisplayLibrary) {
  Prepare(false);
  HWND mainWindow = Start();
  ASSERT_NE(mainWindow, nullptr);
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
  EXPECT_FALSE(FileExists(transcript_));
}

TEST_F(ProgramTest, ALibraryPlantedInTheWorkingFolderIsNotLoaded) {
  // The program lies alone; the display library waits in the working folder.
  Prepare(false);
  TTempFolder workingFolder;
  ASSERT_TRUE(CopyInto(BinFolder() + L"SG_VFD.DLL", workingFolder.Path()));
  TProcessOptions options;
  options.program = folder_.File(L"Vantorel.exe");
  options.folder = workingFolder.Path();
  options.environment = VfdStandInEnvironment(transcript_);
  ASSERT_TRUE(program_.Start(options));
  HWND mainWindow = WaitForWindow(program_.Id(), L"TForm1", kStartTimeoutMs);
  ASSERT_NE(mainWindow, nullptr);
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
  EXPECT_FALSE(FileExists(transcript_));
}

// Beyond its own folder, the system folder and the Windows folder, the program looks
// along PATH, but only in folders named by their full path: a relative entry would be
// found from the working folder, which whoever starts the program chooses.
TEST_F(ProgramTest, TheDisplayLibraryIsFoundAlongPathByFullPathOnly) {
  Prepare(false);
  TTempFolder work;
  const std::wstring libraryFolder = work.File(L"lib");
  ASSERT_TRUE(CreateDirectoryW(libraryFolder.c_str(), nullptr));
  ASSERT_TRUE(CopyInto(BinFolder() + L"SG_VFD.DLL", libraryFolder + L"\\"));
  struct TCase {
    const char* label;
    std::wstring path;
    std::wstring workingFolder;
    bool loaded;
  };
  const TCase cases[] = {
      {"a full path", L"C:\\nowhere;" + libraryFolder, work.Path(), true},
      {"folders below the working folder", L"lib;.\\lib", work.Path(), false},
      {"the working folder itself", L".", libraryFolder, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    DeleteFileW(transcript_.c_str());
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.folder = c.workingFolder;
    options.environment = VfdStandInEnvironment(transcript_);
    options.environment[L"PATH"] = c.path;
    TChildProcess program;
    ASSERT_TRUE(program.Start(options));
    // The library is loaded, or not, before the main window exists.
    HWND mainWindow = WaitForWindow(program.Id(), L"TForm1", kStartTimeoutMs);
    ASSERT_NE(mainWindow, nullptr);
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    EXPECT_TRUE(program.WaitForExit(kExitTimeoutMs, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    // Shutdown blanks and releases a library that was loaded.
    EXPECT_EQ(FileExists(transcript_), c.loaded);
  }
}

// The display library's own DLLs are not looked for in the working folder either; the
// same DLL beside the library is found. Wine's loader keeps the working folder in the
// search whatever SetDllDirectoryW says, so there only the second half can be shown;
// the call itself is tested through its seam (dll_search_test.cpp).
TEST_F(ProgramTest, TheDisplayLibrarysOwnDllsAreNotLoadedFromTheWorkingFolder) {
  Prepare(false);
  ASSERT_TRUE(CopyInto(BinFolder() + L"sg_vfd-dependent\\SG_VFD.DLL", folder_.Path()));
  const std::wstring dependency = BinFolder() + L"vfd-dependency\\vfd_dependency.dll";
  const std::wstring mark = folder_.File(L"dependency-loaded");
  struct TCase {
    const char* label;
    bool besideTheLibrary;
    bool loaded;
  };
  const TCase cases[] = {{"beside the library", true, true},
                         {"only in the working folder", false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.loaded && RunningUnderWine()) {
      GTEST_SKIP() << "Wine looks in the working folder after SetDllDirectoryW(L\"\") too";
    }
    TTempFolder workingFolder;
    ASSERT_TRUE(CopyInto(dependency, c.besideTheLibrary ? folder_.Path() : workingFolder.Path()));
    DeleteFileW(mark.c_str());
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.folder = workingFolder.Path();
    options.environment = VfdStandInEnvironment(transcript_);
    options.environment[L"VFD_DEPENDENCY_MARK"] = mark;
    TChildProcess program;
    ASSERT_TRUE(program.Start(options));
    HWND mainWindow = WaitForWindow(program.Id(), L"TForm1", kStartTimeoutMs);
    ASSERT_NE(mainWindow, nullptr);
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.WaitForExit(kExitTimeoutMs));
    EXPECT_EQ(FileExists(mark), c.loaded);
  }
}

TEST_F(ProgramTest, ASecondStartBringsUpTheFirstAndEndsWithoutTouchingTheDisplay) {
  Prepare(true);
  HWND mainWindow = Start();
  ASSERT_NE(mainWindow, nullptr);
  ASSERT_NE(WaitForWindow(program_.Id(), L"TForm3", kStartTimeoutMs), nullptr);
  ASSERT_FALSE(IsWindowVisible(mainWindow));

  const std::wstring secondTranscript = folder_.File(L"second-transcript.txt");
  EXPECT_EQ(StartAnotherAndWait(secondTranscript), 0u);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(mainWindow) != FALSE; }, kShowTimeoutMs));
  // The second never loaded the display library, let alone called it.
  EXPECT_FALSE(FileExists(secondTranscript));
  EXPECT_TRUE(program_.Running());
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
}

TEST_F(ProgramTest, AStartWhileAnotherHoldsTheSessionButShowsNoWindowEndsQuietly) {
  // This process holds the session's mutex, as a first instance would that hangs
  // before its window exists, or is going away.
  THandle mutex(CreateMutexW(nullptr, FALSE, kSingleInstanceMutex));
  ASSERT_TRUE(mutex);
  Prepare(true);
  EXPECT_EQ(StartAnotherAndWait(transcript_), 0u);
  EXPECT_FALSE(FileExists(transcript_));
  // It ended before it could read or write its settings.
  EXPECT_FALSE(FileExists(folder_.File(L"Vantorel.INI")));
}

// The first instance runs elevated, or as another user in this session: its mutex's
// security admits no one else (an empty access list), so that a later start cannot
// open it. That start still counts the program as running, and ends.
TEST_F(ProgramTest, AStartEndsQuietlyAlsoWhenTheSessionsMutexShutsItOut) {
  SECURITY_DESCRIPTOR security;
  ACL noAccess;
  ASSERT_TRUE(InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(InitializeAcl(&noAccess, sizeof noAccess, ACL_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&security, TRUE, &noAccess, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &security, FALSE};
  THandle mutex(CreateMutexW(&attributes, FALSE, kSingleInstanceMutex));
  ASSERT_TRUE(mutex);
  // What a later start meets.
  THandle denied(CreateMutexW(nullptr, FALSE, kSingleInstanceMutex));
  ASSERT_FALSE(denied);
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  Prepare(true);
  EXPECT_EQ(StartAnotherAndWait(transcript_), 0u);
  // It never loaded the display library, read its settings or made a window.
  EXPECT_FALSE(FileExists(transcript_));
  EXPECT_FALSE(FileExists(folder_.File(L"Vantorel.INI")));
}

// The display library waits for its control program and never comes back: the worker
// sits inside its first pass's write when the close comes. The close still saves the
// settings and ends the program; the blank and the release are left out, since the
// worker holds the display.
TEST_F(ProgramTest, ACloseEndsTheProgramWhileADisplayWriteNeverReturns) {
  // Ten minutes stand for a call that does not return.
  constexpr wchar_t kBlockMs[] = L"600000";
  Prepare(true);
  const std::wstring settings = folder_.File(L"Vantorel.INI");
  // No splash: write 1 is "Preparing", write 2 the first pass's, which blocks.
  ASSERT_TRUE(WriteFileBytes(settings, "[Settings]\r\nShow splash=0\r\n"));
  HWND mainWindow =
      Start({{L"SG_VFD_WRITE_BLOCK_MS", kBlockMs}, {L"SG_VFD_WRITE_BLOCK_FROM", L"2"}});
  ASSERT_NE(mainWindow, nullptr);
  const DWORD windowThread = GetWindowThreadProcessId(mainWindow, nullptr);
  // The first pass asks whether the display is open, then writes (and stays there).
  ASSERT_TRUE(WaitForVfdCall(
      transcript_, [](const TVfdCall& call) { return call.function == "iMONVFD_IsInited"; },
      kStartTimeoutMs));
  Sleep(200);

  EXPECT_EQ(CloseAndTime(mainWindow, "display write blocked"), 0u);
  // Saved in full, although the display was never blanked.
  const std::string saved = ReadFileBytes(settings);
  EXPECT_NE(saved.find("Display item 20=1\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Show splash=0\r\n"), std::string::npos) << saved;
  for (const TVfdCall& call : ReadVfdTranscript(transcript_)) {
    EXPECT_NE(call.threadId, windowThread) << call.function << " from the window's thread";
  }
  // Blank and release were left out: the worker held the display.
  EXPECT_EQ(TakeDownFunctions(ReadVfdTranscript(transcript_)), std::vector<std::string>{});
}

// The worker is asleep between two items, so the gate is free, and shutdown's own
// blank never comes back (the display's control program is busy with its own end of
// the session, say). The close still saves the settings and ends the program.
TEST_F(ProgramTest, ACloseEndsTheProgramWhileShutdownsOwnBlankNeverReturns) {
  constexpr wchar_t kBlockMs[] = L"600000";
  Prepare(true);
  const std::wstring settings = folder_.File(L"Vantorel.INI");
  ASSERT_TRUE(WriteFileBytes(settings, "[Settings]\r\nShow splash=0\r\nDisplay delay=50\r\n"));
  HWND mainWindow = Start({{L"SG_VFD_BLANK_BLOCK_MS", kBlockMs}});
  ASSERT_NE(mainWindow, nullptr);
  // The first pass has written (a worker's write is never blank); the worker then
  // sleeps a second or more.
  ASSERT_TRUE(WaitForVfdCall(
      transcript_,
      [](const TVfdCall& call) {
        return call.function == "iMONVFD_SetText" && call.arg1 != "Preparing" && call.result == "1";
      },
      kStartTimeoutMs));

  EXPECT_EQ(CloseAndTime(mainWindow, "shutdown's blank blocked"), 0u);
  const std::string saved = ReadFileBytes(settings);
  EXPECT_NE(saved.find("Display item 20=1\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Display delay=50\r\n"), std::string::npos) << saved;
  // The blank was still inside the library when the program ended: no line for it,
  // and no release after it.
  const std::vector<TVfdCall> calls = ReadVfdTranscript(transcript_);
  EXPECT_EQ(TakeDownFunctions(calls), std::vector<std::string>{});
  for (const TVfdCall& call : calls) {
    EXPECT_NE(call.function, "iMONVFD_Uninit");
  }
}

// Another program holds the settings file open without sharing: the error box shows,
// the close is called off, and the display is driven again by a new worker, so that
// the program is itself until a later close can write the file.
TEST_F(ProgramTest, ACloseWhoseSaveFailsLeavesTheDisplayDrivenAgain) {
  constexpr DWORD kBoxTimeoutMs = 30000;
  constexpr DWORD kDisplayTimeoutMs = 20000;
  Prepare(true);
  const std::wstring settings = folder_.File(L"Vantorel.INI");
  ASSERT_TRUE(WriteFileBytes(settings, "[Settings]\r\nShow splash=0\r\n"));
  HWND mainWindow = Start();
  ASSERT_NE(mainWindow, nullptr);
  ASSERT_TRUE(WaitForVfdCall(
      transcript_, [](const TVfdCall& call) { return call.function == "iMONVFD_Init"; },
      kStartTimeoutMs));
  const DWORD firstWorker = ReadVfdTranscript(transcript_).front().threadId;

  HANDLE reader = CreateFileW(settings.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  HWND box = WaitForWindow(program_.Id(), L"#32770", kBoxTimeoutMs);
  ASSERT_NE(box, nullptr) << "no error box";
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }, kBoxTimeoutMs));
  CloseHandle(reader);

  // A worker of its own opens the display and writes to it again.
  const auto newWorkerWrites = [&](const TVfdCall& call) {
    return call.threadId != firstWorker && call.function == "iMONVFD_SetText" &&
           call.result == "1" && !(call.arg1.empty() && call.arg2.empty());
  };
  EXPECT_TRUE(WaitForVfdCall(transcript_, newWorkerWrites, kDisplayTimeoutMs));
  EXPECT_TRUE(program_.Running());

  // The next close writes the file and ends the program; each close blanked and
  // released the display once.
  EXPECT_EQ(CloseAndWait(mainWindow), 0u);
  EXPECT_NE(ReadFileBytes(settings).find("Display item 20=1\r\n"), std::string::npos);
  const std::vector<std::string> expected{"iMONVFD_SetText", "iMONVFD_Uninit", "iMONVFD_SetText",
                                          "iMONVFD_Uninit"};
  EXPECT_EQ(TakeDownFunctions(ReadVfdTranscript(transcript_)), expected);
}

// The display library keeps a thread of its own and waits for it when it is unloaded
// (a FreeLibrary never returns). The program's end leaves the library to the process's
// end: it ends within a few seconds of the close, and the next start is a first one.
TEST_F(ProgramTest, TheEndWaitsForNoUnloadOfTheDisplayLibraryAndTheNextStartWorks) {
  // A few seconds: the take-down itself is bounded at two.
  constexpr DWORD kEndTimeoutMs = 10000;
  const std::map<std::wstring, std::wstring> detachWaits{{L"SG_VFD_DETACH_WAIT", L"1"}};
  Prepare(true);
  HWND mainWindow = Start(detachWaits);
  ASSERT_NE(mainWindow, nullptr);
  // Its thread runs from the library's first call on.
  ASSERT_TRUE(WaitForVfdCall(
      transcript_,
      [](const TVfdCall& call) { return call.function == "iMONVFD_Init" && call.result == "1"; },
      kStartTimeoutMs));

  const auto requested = std::chrono::steady_clock::now();
  PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  DWORD exitCode = 1;
  const bool ended = program_.WaitForExit(kEndTimeoutMs, &exitCode);
  EXPECT_TRUE(ended) << "the end hangs in the display library";
  std::printf("[ figure ] library whose detach waits: close request to exit %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - requested)
                                         .count()));
  EXPECT_EQ(exitCode, 0u);
  const std::vector<std::string> takeDown{"iMONVFD_SetText", "iMONVFD_Uninit"};
  EXPECT_EQ(TakeDownFunctions(ReadVfdTranscript(transcript_)), takeDown);

  // A start afterwards runs as the session's first.
  TChildProcess next;
  TProcessOptions options;
  options.program = folder_.File(L"Vantorel.exe");
  options.environment = VfdStandInEnvironment(folder_.File(L"next-transcript.txt"));
  for (const auto& [name, value] : detachWaits) options.environment[name] = value;
  ASSERT_TRUE(next.Start(options));
  HWND nextWindow = WaitForWindow(next.Id(), L"TForm1", kStartTimeoutMs);
  EXPECT_NE(nextWindow, nullptr) << "the next start found the program still running";
  if (nextWindow) {
    PostMessageW(nextWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(next.WaitForExit(kEndTimeoutMs, &exitCode));
    EXPECT_EQ(exitCode, 0u);
  }
}

}  // namespace
}  // namespace vantorel::test
