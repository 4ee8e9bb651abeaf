// What the tests of the main window and the tray icon in this process share: the
// recording fakes of the display library, the shell's notification area, the
// foreground and the message filter; helpers that find controls and drive them
// through the message loop; and the fixture that makes the main window and the About
// window with a worker that never runs, so that the display calls seen are the
// shutdown's own.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "tbalancer/poll.h"
#include "tests/app/in_process_fixture_win.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vcl/message_filter_win.h"
#include "vcl/tray_win.h"

namespace vantorel::main_window_test {

constexpr DWORD kSettleMs = 2000;
// How often PumpUntil looks at its condition when no message comes.
constexpr DWORD kSettleWakeMs = 5;
constexpr DWORD kMenuTimeoutMs = 10000;
using test::kWorkerEndTimeoutMs;
constexpr int kBoxCount = 20;

// --- Fakes ---------------------------------------------------------------------------

// The display library: what shutdown asked of it, on its helper thread. The fixture's
// worker never runs unless a case lets it, and then only after shutdown has closed
// the gate.
extern DWORD uiThreadId;
std::vector<std::string> ShutdownCalls();
void ClearShutdownCalls();
// A case may make the blank hang, as a library whose control program is busy, or
// another write.
extern std::atomic<bool> blankHangs;
extern std::atomic<bool> writesHang;
extern std::atomic<ULONGLONG> writeEnteredAt;
unsigned char FakeInit(int, int);
unsigned char FakeIsInited();
unsigned char FakeSetText(const char* upper, const char* lower);
void FakeUninit();
extern const std::vector<std::string> kShutdownCalls;

// The notification area: every call the tray icon makes, on the window's thread, and
// the icons it holds. Like the shell, it refuses to add an icon it already has and to
// modify or delete one it does not; while refuseAdds is above 0 it is busy (at logon)
// and refuses that many adds. It takes the notification behaviours up to
// newestVersion (4 from Vista on, 3 on XP).
extern std::set<std::pair<HWND, UINT>> shellIcons;
extern int refuseAdds;
extern UINT newestVersion;
struct TNotifyCall {
  DWORD message;
  DWORD size;
  HWND window;
  UINT id;
  UINT flags;
  UINT callbackMessage;
  HICON icon;
  std::wstring tip;
  UINT versionOrTimeout;  // one field: uVersion for NIM_SETVERSION, else uTimeout
  std::wstring infoTitle;
  std::wstring info;
  DWORD infoFlags;
  DWORD ms;  // when it came, by the tick count
};
extern std::vector<TNotifyCall> notifyCalls;

BOOL WINAPI FakeNotifyIcon(DWORD message, PNOTIFYICONDATAW data);
int NotifyCount(DWORD message, HWND window = nullptr);
// The modifies that carry these flags, in order.
std::vector<TNotifyCall> Modifies(UINT flag);
// Every modify carries the tip: the ones that tell it on its own (a change of it), the
// ones that raise a notification and the ones that take it away (an empty text).
std::vector<TNotifyCall> TipChanges();
std::vector<TNotifyCall> Notifications(bool removals = false);
std::vector<TNotifyCall> Removals();
// The recorded calls, one a line, for a failure's message.
std::string Describe(const std::vector<TNotifyCall>& calls);

// SetForegroundWindow as Windows answers it, or refused as when the program's right
// to take the foreground has lapsed; and the flashes asked for.
extern std::vector<HWND> foregroundAsked;
extern std::vector<FLASHWINFO> flashes;
void PretendForeground(bool refused);

// The shell's report of an event on the icon, in the layout of the notification
// behaviour in force: version 4 packs the event with the icon's id and gives the
// anchor point; older ones give the id and the event.
void PostTrayEvent(HWND tray, UINT version, UINT event, POINT anchor = {});

// The message filter of an elevated program: which messages each window lets in from
// processes of lower integrity, as the Windows 7 function is asked.
extern std::set<std::pair<HWND, UINT>> allowedMessages;

// --- Windows and messages ------------------------------------------------------------

bool SameText(const std::wstring& left, const std::wstring& right);
// The child of `parent` with this class and caption; null when there is none.
HWND FindControl(HWND parent, const std::wstring& className, const std::wstring& caption);
// Check box 1 to 20, column by column as the boxes are numbered.
HWND CheckBox(HWND form, int box);
HWND OwnTopLevelWindow(const std::wstring& className, HWND owner = nullptr);
// The texts of a message box.
std::wstring BoxText(HWND box);
// This thread's pending messages, handled the way the message loop handles them.
using test::PumpMessages;
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = kSettleMs);
// A key pressed and released on a control, through the message loop.
void PressKey(HWND control, UINT key);

// A temperature line with the Windows-1252 degree sign.
extern const std::string kValueLine;
// Hands the display's lines over from a thread of its own, as the worker does.
void PostFromAnotherThread(const std::string& line1, const std::string& line2,
                           const std::string& reason);

// --- Fixture ---------------------------------------------------------------------------

class MainWindowTest : public test::InProcessWindowsTest {
 protected:
  // Creating the window runs a poll, which starts the fan-controller stand-in beside
  // this program; the one started stays for the suite and is ended with it.
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  HWND Control(const wchar_t* className, const wchar_t* caption) const {
    return FindControl(Form(), className, caption);
  }
  // The window's one edit box and one up-down, whatever they show.
  HWND OnlyControlOfClass(const wchar_t* className) const;
  HWND Edit3() const { return OnlyControlOfClass(L"Edit"); }
  HWND UpDown() const;
  std::wstring Edit3Text() const { return test::TextOf(Edit3()); }

  // The shell reports a mouse event over the icon.
  void TrayMouse(UINT mouseMessage) const;
  bool RestoreFromTray(UINT doubleClick = WM_LBUTTONDBLCLK) const;

  // What the user sees and does: the menu opened by a release of the right button
  // over the icon, an item's tick while it is open, and then that item picked with
  // the keys, or the menu closed. An error box that the pick brings up is read and
  // closed.
  struct TVisit {
    bool opened = false;
    bool ticked = false;
    std::wstring error;
  };
  TVisit VisitTrayMenu(bool pick, UINT item = kStartWithWindows1Id);

  std::vector<bool> BoxStates() const;
  std::vector<bool> Flags() const;

  // Put back after the case, whatever it pointed at fakes.
  test::TScopedSeams<TMessageFilterSeams> filterSeams_{MessageFilterSeams};
  static inline std::unique_ptr<test::TTempFolder> standInFolder_;
  static inline std::unique_ptr<test::TTbannavCase> standIn_;
};

// The fixture's worker, asked to stop, runs and ends.
using test::LetTheWorkerEnd;
using test::RemoveSettingsFile;

}  // namespace vantorel::main_window_test
