// Vantorel.exe's main window as a user meets it: brought up from the tray, closed by
// its close box or by the end of the session, always with exit code 0; its tray
// menu's "Start with &Windows". With VANTOREL_SCREENSHOT_HOLD_MS set, two cases show
// the window or the tray menu for that long and print where it is, for a picture of
// it (main_window_screenshot.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"
#include "vcl/tray_win.h"

namespace vantorel::test {
namespace {

constexpr DWORD kSendTimeoutMs = 20000;

class MainWindowProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyInto(BinFolder() + L"Vantorel.exe", folder_.Path()));
    ASSERT_TRUE(CopyInto(BinFolder() + L"SG_VFD.DLL", folder_.Path()));
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.environment = VfdStandInEnvironment(transcript_);
    ASSERT_TRUE(program_.Start(options));
    mainWindow_ = WaitForWindow(program_.Id(), L"TForm1", kStartTimeoutMs);
    ASSERT_NE(mainWindow_, nullptr);
    trayWindow_ = WaitForWindow(program_.Id(), kTrayWindowClass, kStartTimeoutMs);
    ASSERT_NE(trayWindow_, nullptr);
  }

  // A double-click on the tray icon, as the shell reports it.
  bool RestoreFromTray() {
    PostTrayEvent(trayWindow_, WM_LBUTTONDBLCLK);
    return WaitUntil([&] { return IsWindowVisible(mainWindow_) != FALSE; }, kShowTimeoutMs);
  }

  // The tray menu, opened as a release of the right button over the icon opens it;
  // null when it does not show.
  HWND OpenTrayMenu() {
    PostTrayEvent(trayWindow_, WM_RBUTTONUP);
    HWND menu = nullptr;
    WaitUntil(
        [&] {
          for (HWND window : TopLevelWindows(program_.Id())) {
            if (ClassNameOf(window) == L"#32768" && IsWindowVisible(window)) menu = window;
          }
          return menu != nullptr;
        },
        kShowTimeoutMs);
    return menu;
  }

  DWORD WaitForExit() {
    DWORD exitCode = 1;
    EXPECT_TRUE(program_.WaitForExit(kExitTimeoutMs, &exitCode));
    return exitCode;
  }

  // The shutdown's blank and release (the calls of no display worker), once.
  void ExpectDisplayBlankedAndReleasedOnce() {
    const std::vector<std::string> expected{"iMONVFD_SetText", "iMONVFD_Uninit"};
    EXPECT_EQ(TakeDownFunctions(ReadVfdTranscript(transcript_)), expected);
  }

  TTempFolder folder_;
  std::wstring transcript_ = folder_.File(L"vfd-transcript.txt");
  TChildProcess program_;
  HWND mainWindow_ = nullptr;
  HWND trayWindow_ = nullptr;
};

TEST_F(MainWindowProgramTest, TheCloseBoxEndsTheProgramInsteadOfGoingToTheTray) {
  ASSERT_TRUE(RestoreFromTray());
  // What a click on the close box sends.
  PostMessageW(mainWindow_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(WaitForExit(), 0u);
  ExpectDisplayBlankedAndReleasedOnce();
  EXPECT_TRUE(FileExists(folder_.File(L"Vantorel.INI")));
}

TEST_F(MainWindowProgramTest, TheEndOfTheSessionSavesTheSettingsAndEndsTheProgram) {
  ASSERT_TRUE(RestoreFromTray());
  DWORD_PTR answer = FALSE;
  ASSERT_TRUE(SendMessageTimeoutW(mainWindow_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                  SMTO_NORMAL, kSendTimeoutMs, &answer));
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  EXPECT_TRUE(FileExists(folder_.File(L"Vantorel.INI")));
  SendMessageTimeoutW(mainWindow_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                      kSendTimeoutMs, nullptr);
  EXPECT_EQ(WaitForExit(), 0u);
  ExpectDisplayBlankedAndReleasedOnce();
}

// A settings file that cannot be written (a folder in its place): taskkill's close
// asks whether to end without saving, and Yes ends the program as a close that saved,
// with exit code 0.
TEST_F(MainWindowProgramTest, AfterAFailedSaveYesEndsTheProgramWithExitCodeZero) {
  const std::wstring settings = folder_.File(L"Vantorel.INI");
  DeleteFileW(settings.c_str());
  ASSERT_TRUE(CreateDirectoryW(settings.c_str(), nullptr));
  PostMessageW(trayWindow_, WM_CLOSE, 0, 0);
  HWND box = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (HWND window : TopLevelWindows(program_.Id())) {
          if (ClassNameOf(window) == L"#32770" && IsWindowVisible(window)) box = window;
        }
        return box != nullptr;
      },
      kShowTimeoutMs));
  EXPECT_NE(GetDlgItem(box, IDYES), nullptr);
  EXPECT_NE(GetDlgItem(box, IDNO), nullptr);
  PostMessageW(box, WM_COMMAND, IDYES, 0);
  EXPECT_EQ(WaitForExit(), 0u);
  ExpectDisplayBlankedAndReleasedOnce();
  RemoveDirectoryW(settings.c_str());
}

// A log-off that another program (or the user) cancels: the shutdown ran for the
// query, but the program must carry on as itself, its display driven again, and the
// next query must run the close request once more, saving what changed meanwhile.
TEST_F(MainWindowProgramTest, AfterACancelledEndOfTheSessionTheProgramCarriesOnAndSavesNextTime) {
  constexpr DWORD kDisplayTimeoutMs = 20000;
  ASSERT_TRUE(RestoreFromTray());
  // The worker started at start-up: the first one to write to the display.
  std::vector<TVfdCall> calls;
  ASSERT_TRUE(WaitUntil(
      [&] {
        calls = ReadVfdTranscript(transcript_);
        return !calls.empty();
      },
      kStartTimeoutMs));
  const DWORD firstWorker = calls.front().threadId;

  DWORD_PTR answer = FALSE;
  ASSERT_TRUE(SendMessageTimeoutW(mainWindow_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                  SMTO_NORMAL, kSendTimeoutMs, &answer));
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  ASSERT_TRUE(SendMessageTimeoutW(mainWindow_, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                  kSendTimeoutMs, nullptr));
  EXPECT_TRUE(program_.Running());
  // A worker of its own writes to the display again (shutdown's blank is no such write).
  EXPECT_TRUE(WaitForVfdCall(
      transcript_,
      [&](const TVfdCall& call) {
        return call.threadId != firstWorker && call.function == "iMONVFD_SetText" &&
               call.result == "1" && !(call.arg1.empty() && call.arg2.empty());
      },
      kDisplayTimeoutMs));

  // The user unticks "Digital sensor 3"; the next query saves it.
  HWND box3 = nullptr;
  for (HWND child = GetWindow(mainWindow_, GW_CHILD); child && !box3;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (TextOf(child) == L"Digital sensor 3") box3 = child;
  }
  ASSERT_NE(box3, nullptr);
  ASSERT_TRUE(SendMessageTimeoutW(box3, BM_CLICK, 0, 0, SMTO_NORMAL, kSendTimeoutMs, nullptr));
  ASSERT_EQ(SendMessageW(box3, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  ASSERT_TRUE(SendMessageTimeoutW(mainWindow_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                  SMTO_NORMAL, kSendTimeoutMs, &answer));
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  const std::string saved = ReadFileBytes(folder_.File(L"Vantorel.INI"));
  EXPECT_NE(saved.find("Display item 3=0\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Display item 4=1\r\n"), std::string::npos) << saved;

  SendMessageTimeoutW(mainWindow_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                      kSendTimeoutMs, nullptr);
  EXPECT_EQ(WaitForExit(), 0u);
  // Each query blanked and released the display once.
  const std::vector<std::string> expected{"iMONVFD_SetText", "iMONVFD_Uninit", "iMONVFD_SetText",
                                          "iMONVFD_Uninit"};
  EXPECT_EQ(TakeDownFunctions(ReadVfdTranscript(transcript_)), expected);
}

// "Start with &Windows", the tray menu's second item, in the program itself: the
// shortcut in the user's Startup folder points at this very Vantorel.exe and works in
// its folder; picked again, the item removes it.
TEST_F(MainWindowProgramTest, StartWithWindowsPlacesAShortcutToTheProgramAndRemovesIt) {
  const std::wstring startup = UserStartupFolder();
  ASSERT_NE(startup, L"");
  const std::wstring shortcut = startup + L"\\Vantorel.lnk";
  DeleteFileW(shortcut.c_str());
  const std::wstring program = folder_.File(L"Vantorel.exe");
  for (const bool placing : {true, false}) {
    HWND menu = OpenTrayMenu();
    ASSERT_NE(menu, nullptr);
    // Down from no selection selects the first item, "Show &display"; once more, the
    // second.
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
    if (placing) {
      std::optional<TShortcut> placed;
      ASSERT_TRUE(
          WaitUntil([&] { return (placed = ReadShortcut(shortcut)).has_value(); }, kShowTimeoutMs));
      EXPECT_EQ(placed->target, program);
      EXPECT_EQ(placed->folder, program.substr(0, program.find_last_of(L'\\')));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return !FileExists(shortcut); }, kShowTimeoutMs));
    }
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu); }, kShowTimeoutMs));
  }
  DeleteFileW(shortcut.c_str());
  PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(), 0u);
}

// From the keyboard, in the program itself: the menu key opens the menu at the icon
// (the anchor the shell gives), Escape closes it, and Space on the icon brings the
// window up.
TEST_F(MainWindowProgramTest, TheKeysOnTheIconOpenTheMenuAtTheIconAndBringTheWindowUp) {
  const POINT anchor{320, 240};
  PostTrayEvent(trayWindow_, WM_CONTEXTMENU, anchor);
  HWND menu = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (HWND window : TopLevelWindows(program_.Id())) {
          if (ClassNameOf(window) == L"#32768" && IsWindowVisible(window)) menu = window;
        }
        return menu != nullptr;
      },
      kShowTimeoutMs));
  RECT place;
  GetWindowRect(menu, &place);
  // Vista and later give the anchor; XP opens it at the pointer.
  if (LOBYTE(LOWORD(GetVersion())) >= 6) {
    EXPECT_EQ(place.left, anchor.x);
    EXPECT_EQ(place.top, anchor.y);
  }
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu); }, kShowTimeoutMs));
  EXPECT_FALSE(IsWindowVisible(mainWindow_));
  PostTrayEvent(trayWindow_, NIN_KEYSELECT);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(mainWindow_) != FALSE; }, kShowTimeoutMs));
  PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(), 0u);
}

// The tray menu with "Start with &Windows" ticked, for a picture of it.
TEST_F(MainWindowProgramTest, ShowsTheTrayMenuForAScreenshot) {
  const char* hold = std::getenv("VANTOREL_SCREENSHOT_HOLD_MS");
  if (!hold) GTEST_SKIP() << "VANTOREL_SCREENSHOT_HOLD_MS is not set";
  const std::wstring shortcut = UserStartupFolder() + L"\\Vantorel.lnk";
  ASSERT_TRUE(WriteShortcut(shortcut, folder_.File(L"Vantorel.exe")));
  HWND menu = OpenTrayMenu();
  ASSERT_NE(menu, nullptr);
  RECT frame;
  GetWindowRect(menu, &frame);
  std::printf("menu shown at %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::strtoul(hold, nullptr, 10)));
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
  DeleteFileW(shortcut.c_str());
  PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(), 0u);
}

// The tooltip of the tray icon with a trouble line, for a picture of it: this folder
// holds no fan-controller software, so the link has no contact. The pointer rests on
// the icon in the notification area (of Wine's desktop here) until the shell shows
// the tip.
TEST_F(MainWindowProgramTest, ShowsTheTooltipForAScreenshot) {
  const char* hold = std::getenv("VANTOREL_SCREENSHOT_HOLD_MS");
  if (!hold) GTEST_SKIP() << "VANTOREL_SCREENSHOT_HOLD_MS is not set";
  HWND statusBar = FindWindowExW(mainWindow_, nullptr, L"msctls_statusbar32", nullptr);
  ASSERT_NE(statusBar, nullptr);
  ASSERT_TRUE(
      WaitUntil([&] { return LOWORD(SendMessageW(statusBar, SB_GETTEXTLENGTHW, 0, 0)) > 0; },
                kStartTimeoutMs));
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  ASSERT_NE(taskbar, nullptr) << "no notification area";
  // The icon: the only one in the area, at its right end (Wine draws the icons on the
  // area itself, from the right).
  RECT icon;
  GetWindowRect(taskbar, &icon);
  icon.left = icon.right - (icon.bottom - icon.top);
  const POINT over{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
  // Moves onto the icon, as a user's mouse makes them, then rests there.
  for (const int dx : {-8, -1, 0}) {
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = MulDiv(over.x + dx, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    move.mi.dy = MulDiv(over.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &move, sizeof(move));
    Sleep(50);
  }
  HWND tip = nullptr;
  RECT frame{};
  WaitUntil(
      [&] {
        for (HWND window = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr); window;
             window = FindWindowExW(nullptr, window, L"tooltips_class32", nullptr)) {
          if (IsWindowVisible(window)) tip = window;
        }
        return tip != nullptr;
      },
      kShowTimeoutMs);
  ASSERT_NE(tip, nullptr) << "the shell showed no tooltip";
  // The picture holds the tip and the icon under it.
  RECT tipFrame;
  GetWindowRect(tip, &tipFrame);
  UnionRect(&frame, &tipFrame, &icon);
  std::printf("tooltip shown at %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::strtoul(hold, nullptr, 10)));
  PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(), 0u);
}

TEST_F(MainWindowProgramTest, ShowsTheWindowForAScreenshot) {
  const char* hold = std::getenv("VANTOREL_SCREENSHOT_HOLD_MS");
  if (!hold) GTEST_SKIP() << "VANTOREL_SCREENSHOT_HOLD_MS is not set";
  ASSERT_TRUE(RestoreFromTray());
  RECT frame;
  GetWindowRect(mainWindow_, &frame);
  std::printf("window shown at %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::strtoul(hold, nullptr, 10)));
  PostMessageW(mainWindow_, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(), 0u);
}

}  // namespace
}  // namespace vantorel::test
