// The main window and the tray icon in this process, driven with the messages a user's
// clicks and keys produce: the layout, the check boxes, the delay control, the tray
// and the ways to close. The shell's notification area is replaced by a recorder,
// the display library by a fake, and the worker never runs, so that the display
// calls seen are the shutdown's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/display_window_win.h"
#include "app/single_instance_win.h"
#include "app/startup_shortcut_win.h"
#include "core/display_mirror_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "settings/settings.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vcl/message_filter_win.h"
#include "vcl/tray_win.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library.h"

namespace vantorel {
namespace {

constexpr DWORD kSettleMs = 2000;
constexpr DWORD kMenuTimeoutMs = 10000;
constexpr DWORD kWorkerEndTimeoutMs = 5000;
constexpr int kBoxCount = 20;

// --- Fakes ---------------------------------------------------------------------------

// The display library: what shutdown asked of it, on its helper thread. The fixture's
// worker never runs unless a case lets it, and then only after shutdown has closed
// the gate.
std::mutex callsLock;
std::vector<std::string> shutdownCalls;
DWORD uiThreadId = 0;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> guard(callsLock);
  shutdownCalls.push_back(call);
}
std::vector<std::string> ShutdownCalls() {
  std::lock_guard<std::mutex> guard(callsLock);
  return shutdownCalls;
}
void ClearShutdownCalls() {
  std::lock_guard<std::mutex> guard(callsLock);
  shutdownCalls.clear();
}
unsigned char FakeInit(int, int) { return 1; }
unsigned char FakeIsInited() { return 1; }
// A case may make the blank hang, as a library whose control program is busy, or
// another write.
std::atomic<bool> blankHangs{false};
std::atomic<bool> writesHang{false};
std::atomic<ULONGLONG> writeEnteredAt{0};
unsigned char FakeSetText(const char* upper, const char* lower) {
  const bool blank = *upper == '\0' && *lower == '\0';
  if (!blank) writeEnteredAt = GetTickCount64();
  while ((blank ? blankHangs : writesHang).load()) Sleep(1);
  Record(std::string("SetText '") + upper + "' '" + lower + "'");
  return 1;
}
void FakeUninit() { Record("Uninit"); }
const std::vector<std::string> kShutdownCalls{"SetText '' ''", "Uninit"};

// The notification area: every call the tray icon makes, on the window's thread, and
// the icons it holds. Like the shell, it refuses to add an icon it already has and to
// modify or delete one it does not; while refuseAdds is above 0 it is busy (at logon)
// and refuses that many adds. It takes the notification behaviours up to
// newestVersion (4 from Vista on, 3 on XP).
std::set<std::pair<HWND, UINT>> shellIcons;
int refuseAdds = 0;
UINT newestVersion = NOTIFYICON_VERSION_4;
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
std::vector<TNotifyCall> notifyCalls;

BOOL WINAPI FakeNotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
  // Fields beyond the size given are not the caller's: the shell does not read them.
  const bool hasInfo = data->cbSize >= NOTIFYICONDATAW_V2_SIZE;
  notifyCalls.push_back(
      {message, data->cbSize, data->hWnd, data->uID, data->uFlags, data->uCallbackMessage,
       data->hIcon, data->szTip, hasInfo ? data->uVersion : 0, hasInfo ? data->szInfoTitle : L"",
       hasInfo ? data->szInfo : L"", hasInfo ? data->dwInfoFlags : 0, GetTickCount()});
  const std::pair<HWND, UINT> icon{data->hWnd, data->uID};
  const bool present = shellIcons.count(icon) > 0;
  switch (message) {
    case NIM_SETVERSION:
      return present && data->uVersion <= newestVersion;
    case NIM_ADD:
      if (present) return FALSE;
      if (refuseAdds > 0) {
        --refuseAdds;
        return FALSE;
      }
      shellIcons.insert(icon);
      return TRUE;
    case NIM_DELETE:
      shellIcons.erase(icon);
      return present;
    default:
      return present;
  }
}
int NotifyCount(DWORD message, HWND window = nullptr) {
  int count = 0;
  for (const TNotifyCall& call : notifyCalls) {
    count += call.message == message && (!window || call.window == window) ? 1 : 0;
  }
  return count;
}
// The modifies that carry these flags, in order.
std::vector<TNotifyCall> Modifies(UINT flag) {
  std::vector<TNotifyCall> found;
  for (const TNotifyCall& call : notifyCalls) {
    if (call.message == NIM_MODIFY && (call.flags & flag)) found.push_back(call);
  }
  return found;
}
// Every modify carries the tip: the ones that tell it on its own (a change of it), the
// ones that raise a notification and the ones that take it away (an empty text).
std::vector<TNotifyCall> TipChanges() {
  std::vector<TNotifyCall> found;
  for (const TNotifyCall& call : Modifies(NIF_TIP)) {
    if (!(call.flags & NIF_INFO)) found.push_back(call);
  }
  return found;
}
std::vector<TNotifyCall> Notifications(bool removals = false) {
  std::vector<TNotifyCall> found;
  for (const TNotifyCall& call : Modifies(NIF_INFO)) {
    if (call.info.empty() == removals) found.push_back(call);
  }
  return found;
}
std::vector<TNotifyCall> Removals() { return Notifications(true); }

// The recorded calls, one a line, for a failure's message.
std::string Describe(const std::vector<TNotifyCall>& calls) {
  static const char* const kMessages[] = {"NIM_ADD", "NIM_MODIFY", "NIM_DELETE", "NIM_SETFOCUS",
                                          "NIM_SETVERSION"};
  std::string text;
  for (const TNotifyCall& call : calls) {
    std::wstring tip;
    for (wchar_t character : call.tip) {
      tip += character == L'\n' ? std::wstring(L"\\n") : std::wstring(1, character);
    }
    char line[256];
    std::snprintf(line, sizeof(line), "%s flags 0x%02X tip \"%ls\" info \"%ls\"\n",
                  call.message < std::size(kMessages) ? kMessages[call.message] : "?", call.flags,
                  tip.c_str(), call.info.c_str());
    text += line;
  }
  return text;
}

// SetForegroundWindow as Windows answers it, or refused as when the program's right
// to take the foreground has lapsed; and the flashes asked for.
bool refuseForeground = false;
std::vector<HWND> foregroundAsked;
BOOL WINAPI FakeSetForeground(HWND window) {
  foregroundAsked.push_back(window);
  return refuseForeground ? FALSE : SetForegroundWindow(window);
}
std::vector<FLASHWINFO> flashes;
BOOL WINAPI FakeFlash(PFLASHWINFO flash) {
  flashes.push_back(*flash);
  return TRUE;
}
void PretendForeground(bool refused) {
  refuseForeground = refused;
  foregroundAsked.clear();
  flashes.clear();
  TTrayIcon::Seams.SetForeground = &FakeSetForeground;
  TTrayIcon::Seams.Flash = &FakeFlash;
}

// The shell's report of an event on the icon, in the layout of the notification
// behaviour in force: version 4 packs the event with the icon's id and gives the
// anchor point; older ones give the id and the event.
void PostTrayEvent(HWND tray, UINT version, UINT event, POINT anchor = {}) {
  if (version == NOTIFYICON_VERSION_4) {
    PostMessageW(tray, kTrayCallbackMessage, MAKEWPARAM(anchor.x, anchor.y),
                 MAKELPARAM(event, kTrayIconId));
  } else {
    PostMessageW(tray, kTrayCallbackMessage, kTrayIconId, event);
  }
}

// The message filter of an elevated program: which messages each window lets in from
// processes of lower integrity, as the Windows 7 function is asked.
std::set<std::pair<HWND, UINT>> allowedMessages;
BOOL WINAPI FakeFilterEx(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT) {
  if (action == MSGFLT_ALLOW) allowedMessages.insert({window, message});
  return TRUE;
}
TChangeWindowMessageFilterEx FakeFindFilterEx() { return &FakeFilterEx; }
TChangeWindowMessageFilter FakeFindNoFilter() { return nullptr; }

// The clock of the tray icon's retries.
DWORD fakeNow = 0;
DWORD WINAPI FakeTickCount() { return fakeNow; }

// --- Windows and messages ------------------------------------------------------------

bool SameText(const std::wstring& left, const std::wstring& right) {
  return left.size() == right.size() && _wcsicmp(left.c_str(), right.c_str()) == 0;
}

// The child of `parent` with this class and caption; null when there is none.
HWND FindControl(HWND parent, const std::wstring& className, const std::wstring& caption) {
  for (HWND child : test::ChildWindows(parent)) {
    if (SameText(test::ClassNameOf(child), className) && test::TextOf(child) == caption) {
      return child;
    }
  }
  return nullptr;
}

HWND CheckBox(HWND form, int box) {
  static const wchar_t* const kStems[] = {L"Digital sensor ", L"Analog sensor ", L"Channel ",
                                          L"Flow meter "};
  static const int kCounts[] = {8, 6, 4, 2};
  int number = box;
  for (int column = 0; column < 4; ++column) {
    if (number <= kCounts[column]) {
      return FindControl(form, L"Button", kStems[column] + std::to_wstring(number));
    }
    number -= kCounts[column];
  }
  return nullptr;
}

HWND OwnTopLevelWindow(const std::wstring& className, HWND owner = nullptr) {
  for (HWND window : test::TopLevelWindows(GetCurrentProcessId())) {
    if (!SameText(test::ClassNameOf(window), className)) continue;
    if (owner && GetWindow(window, GW_OWNER) != owner) continue;
    return window;
  }
  return nullptr;
}

// The texts of a message box.
std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND child : test::ChildWindows(box)) {
    if (SameText(test::ClassNameOf(child), L"Static")) text += test::TextOf(child);
  }
  return text;
}

// This thread's pending messages, handled the way the message loop handles them.
void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    if (Application.IsFormMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = kSettleMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    PumpMessages();
    Sleep(5);
  }
  return true;
}

// A key pressed and released on a control, through the message loop.
void PressKey(HWND control, UINT key) {
  PostMessageW(control, WM_KEYDOWN, key, 1);
  PostMessageW(control, WM_KEYUP, key, 0xC0000001);
  PumpMessages();
}

void TypeText(HWND edit, const std::wstring& text) {
  for (wchar_t character : text) PostMessageW(edit, WM_CHAR, character, 1);
  PumpMessages();
}

// A left click at a point of a control's client area.
void ClickAt(HWND control, int x, int y) {
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  PumpMessages();
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  if (handle) GetObjectW(handle, sizeof(font), &font);
  return font;
}

std::wstring HintOf(HWND hintWindow, HWND form, HWND control, bool* found) {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = form;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  *found = SendMessageW(hintWindow, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
  wchar_t text[1024] = {};
  tool.lpszText = text;
  SendMessageW(hintWindow, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
  return text;
}

// --- Fixture ---------------------------------------------------------------------------

class MainWindowTest : public ::testing::Test {
 protected:
  // Creating the window runs a poll, which starts the fan-controller stand-in beside
  // this program; the one started stays for the suite and is ended with it.
  static void SetUpTestSuite() {
    standInFolder_ = std::make_unique<test::TTempFolder>();
    standIn_ = std::make_unique<test::TTbannavCase>(*standInFolder_, "");
    standIn_->ApplyToThisProcess();
  }
  static void TearDownTestSuite() {
    standIn_.reset();
    standInFolder_.reset();
  }

  void SetUp() override {
    Application = TApplication();
    Application.Initialize();
    SharedState.Reset();
    StatusMailbox().Reopen();
    ReopenDisplayMirror();
    uiThreadId = GetCurrentThreadId();
    ClearShutdownCalls();
    notifyCalls.clear();
    shellIcons.clear();
    refuseAdds = 0;
    newestVersion = NOTIFYICON_VERSION_4;
    VfdLibrary.Bind({&FakeInit, &FakeIsInited, &FakeSetText, &FakeUninit});
    TTrayIcon::Seams.ShellNotifyIcon = &FakeNotifyIcon;
    PretendForeground(false);
    allowedMessages.clear();
    MessageFilterSeams = {&FakeFindFilterEx, &FakeFindNoFilter};
    // No case may end this process.
    TForm1::Seams.ForceEnd = [] { ADD_FAILURE() << "the process would have been ended"; };
    // A worker that never runs: no display calls and no status texts of its own.
    TForm1::Seams.StartWorker = [](TWorkerStart) { return TWorkThread::Create(true); };
    // No settings of an earlier case: every case starts from the defaults.
    RemoveSettingsFile();

    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    ASSERT_TRUE(form_->Create());
    about_ = std::make_unique<TForm3>();
    Form3 = about_.get();
    ASSERT_TRUE(about_->Create(form_->Handle()));
  }

  void TearDown() override {
    LetTheWorkerEnd();
    Form3 = nullptr;
    about_.reset();
    Form1 = nullptr;
    form_.reset();
    // A termination request of this case must not end the next case's loops.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    blankHangs = false;
    writesHang = false;
    test::WaitUntil([] { return !VfdLibrary.TakeDownRunning(); }, kWorkerEndTimeoutMs);
    VfdLibrary.Bind({});
    RemoveSettingsFile();
  }

  // The fixture's worker, asked to stop, runs and ends.
  static void LetTheWorkerEnd() {
    if (auto worker = SharedState.WorkThread.lock()) {
      // Let it end at once: no splash, which would run to its end.
      SharedState.ShowSplash = false;
      worker->Terminate();
      worker->Resume();
      worker->WaitFor(kWorkerEndTimeoutMs);
    }
  }

  static void RemoveSettingsFile() {
    const std::wstring path = SettingsPath();
    DeleteFileW(path.c_str());
    RemoveDirectoryW(path.c_str());
  }

  HWND Form() const { return form_->Handle(); }
  HWND Control(const wchar_t* className, const wchar_t* caption) const {
    return FindControl(Form(), className, caption);
  }
  // The window's one edit box and one up-down, whatever they show.
  HWND OnlyControlOfClass(const wchar_t* className) const {
    for (HWND child : test::ChildWindows(Form())) {
      if (SameText(test::ClassNameOf(child), className)) return child;
    }
    return nullptr;
  }
  HWND Edit3() const { return OnlyControlOfClass(L"Edit"); }
  HWND UpDown() const { return OnlyControlOfClass(UPDOWN_CLASSW); }
  std::wstring Edit3Text() const { return test::TextOf(Edit3()); }
  HWND TrayWindow() const { return OwnTopLevelWindow(L"Vantorel.TrayIcon"); }

  // The shell reports a mouse event over the icon.
  void TrayMouse(UINT mouseMessage) const {
    PostTrayEvent(TrayWindow(), form_->TrayIcon1.Version(), mouseMessage);
    PumpMessages();
  }
  bool RestoreFromTray(UINT doubleClick = WM_LBUTTONDBLCLK) const {
    TrayMouse(doubleClick);
    return PumpUntil([&] { return form_->Visible(); });
  }

  // What the user sees and does: the menu opened by a release of the right button
  // over the icon, an item's tick while it is open, and then that item picked with
  // the keys, or the menu closed. An error box that the pick brings up is read and
  // closed.
  struct TVisit {
    bool opened = false;
    bool ticked = false;
    std::wstring error;
  };
  TVisit VisitTrayMenu(bool pick, UINT item = kStartWithWindows1Id) {
    TVisit visit;
    std::atomic<bool> handled{false};
    HMENU items = form_->PopupMenu1.Handle();
    // Down from no selection selects the first item; each further one the next.
    int downs = 1;
    while (downs < GetMenuItemCount(items) && GetMenuItemID(items, downs - 1) != item) ++downs;
    std::thread user([&visit, &handled, items, item, downs, pick] {
      HWND menu = nullptr;
      const auto menuOpen = [&] {
        menu = OwnTopLevelWindow(L"#32768");
        return menu && IsWindowVisible(menu);
      };
      if (!test::WaitUntil(menuOpen, kMenuTimeoutMs)) return;
      visit.opened = true;
      visit.ticked = (GetMenuState(items, item, MF_BYCOMMAND) & MF_CHECKED) != 0;
      if (pick) {
        for (int down = 0; down < downs; ++down) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
      } else {
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
      }
      test::WaitUntil(
          [&] {
            HWND box = OwnTopLevelWindow(L"#32770");
            if (box && IsWindowVisible(box)) {
              visit.error = BoxText(box);
              PostMessageW(box, WM_COMMAND, IDOK, 0);
              return true;
            }
            return handled.load();
          },
          kMenuTimeoutMs);
    });
    TrayMouse(WM_RBUTTONUP);
    handled = true;
    user.join();
    return visit;
  }

  std::vector<bool> BoxStates() const {
    std::vector<bool> states;
    for (int box = 1; box <= kBoxCount; ++box) states.push_back(form_->CheckBoxChecked(box));
    return states;
  }
  std::vector<bool> Flags() const {
    std::vector<bool> flags;
    for (const auto& flag : SharedState.DisplayItem) flags.push_back(flag.load());
    return flags;
  }

  // Put back after the case, whatever it pointed at fakes.
  test::TScopedSeams<TTrayIcon::TSeams> traySeams_{TTrayIcon::Seams};
  test::TScopedSeams<TMessageFilterSeams> filterSeams_{MessageFilterSeams};
  test::TScopedSeams<TForm1::TSeams> formSeams_{TForm1::Seams};
  static inline std::unique_ptr<test::TTempFolder> standInFolder_;
  static inline std::unique_ptr<test::TTbannavCase> standIn_;
  TDdeInstance dde_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm3> about_;
};

// --- Layout ------------------------------------------------------------------------------

struct TExpectedControl {
  std::wstring className;
  std::wstring caption;
  const wchar_t* hint;  // null: no tooltip
  RECT rect;            // left, top, right, bottom in the client area
};

RECT Box(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

// The form's design, written out here on its own so that the window's table is
// checked against it.
std::vector<TExpectedControl> DesignedControls() {
  const wchar_t* const sensorHint = L"Name and temperature";
  std::vector<TExpectedControl> controls{
      {L"Static", L"", nullptr, Box(8, 24, 385, 201)},
      {L"Static", L"", nullptr, Box(8, 232, 385, 57)},
      {L"Static", L"Select items to display:", nullptr, Box(8, 8, 107, 13)},
      {L"Static", L"Delay between change:", nullptr, Box(16, 244, 113, 13)},
      {L"Static", L"Remember that iMon VFD Control Panel must be set to plug-in mode.", nullptr,
       Box(16, 272, 329, 13)},
  };
  struct TColumn {
    const wchar_t* stem;
    int count;
    int left;
    int width;
    const wchar_t* hint;
  };
  const TColumn columns[] = {
      {L"Digital sensor ", 8, 16, 97, sensorHint},
      {L"Analog sensor ", 6, 120, 97, sensorHint},
      {L"Channel ", 4, 224, 73, L"Name, relevant  temperature, power and mode"},
      {L"Flow meter ", 2, 304, 81, L"Name and flow"}};
  for (const TColumn& column : columns) {
    for (int row = 0; row < column.count; ++row) {
      controls.push_back({L"Button", column.stem + std::to_wstring(row + 1), column.hint,
                          Box(column.left, 32 + 24 * row, column.width, 17)});
    }
  }
  controls[5].hint = nullptr;  // "Digital sensor 1" has no hint
  controls.push_back({L"Edit", L"10", L"Delay between each item", Box(136, 240, 25, 21)});
  controls.push_back({UPDOWN_CLASSW, L"", L"Delay between each item", Box(161, 240, 15, 21)});
  controls.push_back({STATUSCLASSNAMEW, L"", nullptr, Box(0, 292, 400, 19)});
  controls.push_back({L"Button", L"&About", nullptr, Box(312, 240, 65, 25)});
  controls.push_back({L"Button", L"&Go to tray", nullptr, Box(232, 240, 65, 25)});
  return controls;
}

TEST_F(MainWindowTest, TheWindowHasTheDesignedFrameCaptionAndIcon) {
  EXPECT_EQ(test::TextOf(Form()), L"Vantorel 1.0");
  RECT client;
  GetClientRect(Form(), &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 311);
  const LONG_PTR style = GetWindowLongPtrW(Form(), GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_NE(GetClassLongPtrW(Form(), GCLP_HICON), 0);
  EXPECT_EQ(GetClassLongPtrW(Form(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  // Hidden until the tray brings it up; the first time centred on the desktop.
  EXPECT_FALSE(form_->Visible());
  ASSERT_TRUE(RestoreFromTray());
  RECT frame;
  GetWindowRect(Form(), &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  EXPECT_EQ(frame.left, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2));
  EXPECT_EQ(frame.top, std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2));
}

TEST_F(MainWindowTest, EveryControlHasItsDesignedPlaceCaptionFontAndHint) {
  const std::vector<TExpectedControl> design = DesignedControls();
  const std::vector<HWND> children = test::ChildWindows(Form());
  EXPECT_EQ(children.size(), design.size());
  HWND hintWindow = OwnTopLevelWindow(TOOLTIPS_CLASSW, Form());
  ASSERT_NE(hintWindow, nullptr);

  for (const TExpectedControl& expected : design) {
    SCOPED_TRACE(test::Narrow(expected.className + L" '" + expected.caption + L"'"));
    HWND found = nullptr;
    for (HWND child : children) {
      const RECT rect = test::RectInParent(child);
      if (SameText(test::ClassNameOf(child), expected.className) &&
          test::TextOf(child) == expected.caption && EqualRect(&rect, &expected.rect)) {
        found = child;
      }
    }
    ASSERT_NE(found, nullptr) << "no such control at its designed place";
    const int id = GetDlgCtrlID(found);
    EXPECT_NE(id, IDOK);
    EXPECT_NE(id, IDCANCEL);
    EXPECT_TRUE(GetWindowLongPtrW(found, GWL_STYLE) & WS_VISIBLE);

    bool hasHint = false;
    const std::wstring hint = HintOf(hintWindow, Form(), found, &hasHint);
    EXPECT_EQ(hasHint, expected.hint != nullptr);
    if (expected.hint) {
      EXPECT_EQ(hint, expected.hint);
    }

    // The up-down shows no text and keeps no font.
    if (expected.className == UPDOWN_CLASSW) continue;
    const LOGFONTW font = FontOf(found);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);
    const bool note = expected.caption.rfind(L"Remember", 0) == 0;
    EXPECT_EQ(font.lfItalic != 0, note);
    if (!note) {
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(found, WM_GETFONT, 0, 0)), form_->Font());
    }
  }
}

TEST_F(MainWindowTest, ControlsHaveTheirKindsStylesAndNoDefaultButton) {
  for (int box = 1; box <= kBoxCount; ++box) {
    HWND control = CheckBox(Form(), box);
    ASSERT_NE(control, nullptr) << box;
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX) << box;
    EXPECT_TRUE(style & WS_TABSTOP) << box;
    // All twenty start checked.
    EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0), BST_CHECKED) << box;
  }
  for (const wchar_t* caption : {L"&About", L"&Go to tray"}) {
    HWND button = Control(L"Button", caption);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  }
  // The bevels: sunken frames that draw nothing inside.
  int bevels = 0;
  for (HWND child : test::ChildWindows(Form())) {
    if (GetWindowLongPtrW(child, GWL_EXSTYLE) & WS_EX_STATICEDGE) ++bevels;
  }
  EXPECT_EQ(bevels, 2);

  HWND upDown = UpDown();
  ASSERT_NE(upDown, nullptr);
  const LONG_PTR upDownStyle = GetWindowLongPtrW(upDown, GWL_STYLE);
  EXPECT_EQ(upDownStyle & (UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_WRAP),
            UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(upDown, UDM_GETBUDDY, 0, 0)), Edit3());
  UDACCEL accel[2] = {};
  EXPECT_EQ(SendMessageW(upDown, UDM_GETACCEL, 2, reinterpret_cast<LPARAM>(accel)), 1);
  EXPECT_EQ(accel[0].nSec, 0u);
  EXPECT_EQ(accel[0].nInc, 5u);

  HWND bar = FindControl(Form(), STATUSCLASSNAMEW, L"");
  ASSERT_NE(bar, nullptr);
  int parts[4] = {};
  ASSERT_EQ(SendMessageW(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(parts)), 2);
  EXPECT_EQ(parts[0], 200);
  EXPECT_EQ(parts[1], -1);
}

TEST_F(MainWindowTest, TabGoesThroughTheBoxesTheDelayAboutAndGoToTrayInThatOrder) {
  ASSERT_TRUE(RestoreFromTray());
  std::vector<std::wstring> expected;
  for (int box = 2; box <= kBoxCount; ++box)
    expected.push_back(test::TextOf(CheckBox(Form(), box)));
  expected.insert(expected.end(), {L"10", L"&About", L"&Go to tray", L"Digital sensor 1"});

  // The dialog manager's order, from the first box round to it again.
  std::vector<std::wstring> walked;
  HWND control = CheckBox(Form(), 1);
  for (std::size_t step = 0; step < expected.size(); ++step) {
    control = GetNextDlgTabItem(Form(), control, FALSE);
    walked.push_back(test::TextOf(control));
  }
  EXPECT_EQ(walked, expected);

  // The up-down keeps its place in the z-order between the delay box and "&About",
  // but is no tab stop: its arrows work from the box's arrow keys.
  HWND upDown = UpDown();
  EXPECT_EQ(GetWindow(Edit3(), GW_HWNDNEXT), upDown);
  EXPECT_EQ(GetWindow(upDown, GW_HWNDNEXT), Control(L"Button", L"&About"));
  EXPECT_FALSE(GetWindowLongPtrW(upDown, GWL_STYLE) & WS_TABSTOP);

  // Real Tab keys through the message loop: the delay box, "&About", "&Go to tray".
  SetFocus(Edit3());
  PressKey(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), Control(L"Button", L"&About"));
  PressKey(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), Control(L"Button", L"&Go to tray"));
  PressKey(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), CheckBox(Form(), 1));
}

TEST_F(MainWindowTest, EnterAndEscapeDoNothing) {
  ASSERT_TRUE(RestoreFromTray());
  HWND box = CheckBox(Form(), 4);
  SetFocus(box);
  const std::vector<bool> before = BoxStates();
  PressKey(box, VK_RETURN);
  PressKey(box, VK_ESCAPE);
  EXPECT_TRUE(form_->Visible());
  EXPECT_FALSE(Application.Terminated());
  EXPECT_FALSE(about_->Visible());
  EXPECT_EQ(BoxStates(), before);
  EXPECT_TRUE(ShutdownCalls().empty());
}

// --- Check boxes -------------------------------------------------------------------

TEST_F(MainWindowTest, ClickingAnyBoxRewritesAllTwentyFlags) {
  ASSERT_TRUE(RestoreFromTray());
  // One box of each column, both ways.
  for (int box : {1, 8, 9, 14, 15, 18, 19, 20, 8}) {
    SCOPED_TRACE(box);
    const bool wasChecked = form_->CheckBoxChecked(box);
    // A flag of another box, set wrongly, shows that all twenty are rewritten.
    const int other = box % kBoxCount;  // box N+1's flag, 0-based
    SharedState.DisplayItem[other] = !form_->CheckBoxChecked(other + 1);
    SendMessageW(CheckBox(Form(), box), BM_CLICK, 0, 0);
    PumpMessages();
    EXPECT_EQ(form_->CheckBoxChecked(box), !wasChecked);
    EXPECT_EQ(Flags(), BoxStates());
  }
  // The space bar on a focused box goes the same way.
  HWND box3 = CheckBox(Form(), 3);
  SetFocus(box3);
  SharedState.DisplayItem[0] = !form_->CheckBoxChecked(1);
  PressKey(box3, VK_SPACE);
  EXPECT_FALSE(form_->CheckBoxChecked(3));
  EXPECT_EQ(Flags(), BoxStates());
}

TEST_F(MainWindowTest, SettingABoxRunsTheClickHandlerOnlyWhenItsStateChanges) {
  // The present state: nothing runs, so a wrong flag stays wrong.
  SharedState.DisplayItem[10] = false;
  form_->SetCheckBoxChecked(3, true);
  EXPECT_FALSE(SharedState.DisplayItem[10]);
  // A change: all twenty are copied.
  form_->SetCheckBoxChecked(3, false);
  EXPECT_FALSE(form_->CheckBoxChecked(3));
  EXPECT_FALSE(SendMessageW(CheckBox(Form(), 3), BM_GETCHECK, 0, 0));
  EXPECT_EQ(Flags(), BoxStates());
}

// --- The delay ---------------------------------------------------------------------

TEST_F(MainWindowTest, TheArrowsStepByFiveWithinOneToFiftyAndTheDelayFollows) {
  ASSERT_TRUE(RestoreFromTray());
  EXPECT_EQ(Edit3Text(), L"10");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 10);
  HWND edit = Edit3();
  HWND upDown = UpDown();
  RECT arrows;
  GetClientRect(upDown, &arrows);
  const int middle = arrows.right / 2;
  const int upper = arrows.bottom / 4;
  const int lower = arrows.bottom * 3 / 4;

  struct TStep {
    const char* how;
    std::function<void()> press;
    int position;
  };
  const auto key = [edit](UINT which) { return [edit, which] { PressKey(edit, which); }; };
  const auto click = [upDown, middle](int y) { return [=] { ClickAt(upDown, middle, y); }; };
  const TStep steps[] = {
      {"down key", key(VK_DOWN), 5}, {"down key", key(VK_DOWN), 1}, {"down key", key(VK_DOWN), 1},
      {"up arrow", click(upper), 6}, {"up key", key(VK_UP), 11},    {"down arrow", click(lower), 6},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.how);
    step.press();
    EXPECT_EQ(SharedState.DisplayDelay.load(), step.position);
    EXPECT_EQ(Edit3Text(), std::to_wstring(step.position));
  }
  // Up to the top, and no wrap beyond it.
  for (int press = 0; press < 12; ++press) PressKey(edit, VK_UP);
  EXPECT_EQ(SharedState.DisplayDelay.load(), 50);
  EXPECT_EQ(Edit3Text(), L"50");
}

TEST_F(MainWindowTest, TextThatIsNoWholeNumberFromOneToFiftyKeepsTheLastValidPosition) {
  ASSERT_TRUE(RestoreFromTray());
  HWND edit = Edit3();
  struct TCase {
    const wchar_t* text;
    int delay;
  };
  // Each text replaces the whole box at once, as a paste does.
  const TCase cases[] = {{L"7", 7},  {L"abc", 7}, {L"0", 7}, {L"51", 7},  {L"", 7},
                         {L"-3", 7}, {L"50", 50}, {L"1", 1}, {L"12x", 1}, {L"25", 25}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::Narrow(c.text));
    SetWindowTextW(edit, c.text);
    PumpMessages();
    EXPECT_EQ(SharedState.DisplayDelay.load(), c.delay);
    EXPECT_EQ(SendMessageW(UpDown(), UDM_GETPOS32, 0, 0), c.delay);
  }
  // The arrows go on from the last valid position, whatever the box shows.
  SetWindowTextW(edit, L"abc");
  PressKey(edit, VK_UP);
  EXPECT_EQ(SharedState.DisplayDelay.load(), 30);
  EXPECT_EQ(Edit3Text(), L"30");

  // Typed key by key: every keystroke counts.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  TypeText(edit, L"4");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 4);
  TypeText(edit, L"2");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 42);
  TypeText(edit, L"\b\b");
  EXPECT_EQ(Edit3Text(), L"");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 4);
}

struct TLoadedPosition {
  std::int16_t loaded;
  int shown;
};

class LoadedPositionTest : public MainWindowTest,
                           public ::testing::WithParamInterface<TLoadedPosition> {};

TEST_P(LoadedPositionTest, WaitsForTheFirstShowingAndIsThenBroughtIntoRange) {
  const TLoadedPosition c = GetParam();
  // What loading the settings does: the delay with all its bits, then the position
  // from its low sixteen.
  const std::int32_t loadedDelay = (1 << 16) + c.loaded;
  SharedState.DisplayDelay = loadedDelay;
  form_->SetUpDownPosition(c.loaded);
  PumpMessages();
  // Nothing runs before the first showing, and the box keeps its text.
  EXPECT_EQ(Edit3Text(), L"10");
  EXPECT_EQ(SharedState.DisplayDelay.load(), loadedDelay);
  ASSERT_TRUE(RestoreFromTray());
  EXPECT_EQ(Edit3Text(), std::to_wstring(c.shown));
  EXPECT_EQ(SendMessageW(UpDown(), UDM_GETPOS32, 0, 0), c.shown);
  // From the first showing on, the delay is what the box shows.
  EXPECT_EQ(SharedState.DisplayDelay.load(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Positions, LoadedPositionTest,
                         ::testing::Values(TLoadedPosition{20, 20}, TLoadedPosition{10, 10},
                                           TLoadedPosition{50, 50}, TLoadedPosition{100, 50},
                                           TLoadedPosition{0, 1}, TLoadedPosition{-5, 1}));

TEST_F(MainWindowTest, AfterTheFirstShowingSettingThePositionShowsItAndStoresIt) {
  ASSERT_TRUE(RestoreFromTray());
  form_->SetUpDownPosition(35);
  PumpMessages();
  EXPECT_EQ(Edit3Text(), L"35");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 35);
  form_->SetUpDownPosition(70);
  PumpMessages();
  EXPECT_EQ(Edit3Text(), L"50");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 50);
}

// --- Tray and hiding ---------------------------------------------------------------

TEST_F(MainWindowTest, TheTrayIconIsAddedAtCreationWithItsTipImageAndCallback) {
  // The add, then the notification behaviour of the system.
  ASSERT_EQ(notifyCalls.size(), 2u);
  const TNotifyCall& add = notifyCalls[0];
  EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(add.window, TrayWindow());
  EXPECT_EQ(add.window, form_->TrayIcon1.Handle());
  const bool vista = WindowsVistaOrLater();
  // Version 4 shows the standard tooltip only when asked to.
  EXPECT_EQ(add.flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP) |
                           (vista ? static_cast<UINT>(NIF_SHOWTIP) : 0u));
  EXPECT_EQ(notifyCalls[1].message, static_cast<DWORD>(NIM_SETVERSION));
  const UINT version = vista ? NOTIFYICON_VERSION_4 : NOTIFYICON_VERSION;
  EXPECT_EQ(notifyCalls[1].versionOrTimeout, version);
  EXPECT_EQ(form_->TrayIcon1.Version(), version);
  EXPECT_EQ(add.callbackMessage, kTrayCallbackMessage);
  EXPECT_EQ(add.tip, L"Vantorel");
  EXPECT_NE(add.icon, nullptr);
  // The tray window is a hidden top-level window, apart from the main window.
  EXPECT_FALSE(IsWindowVisible(add.window));
  EXPECT_EQ(GetAncestor(add.window, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(add.window, GW_OWNER), nullptr);
  // The image list holds the one 16 by 16 picture.
  EXPECT_EQ(form_->ImageList1.Count(), 1);
  int width = 0;
  int height = 0;
  ImageList_GetIconSize(form_->ImageList1.Handle(), &width, &height);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  // The menu: the check items "Show &display" and "Start with &Windows", a separator,
  // "&Close".
  HMENU menu = form_->PopupMenu1.Handle();
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  const auto itemAt = [menu](int position) {
    wchar_t caption[64] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    item.dwTypeData = caption;
    item.cch = std::size(caption);
    GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item);
    return std::make_tuple(item.fType, item.wID, std::wstring(caption));
  };
  EXPECT_EQ(itemAt(0), std::make_tuple(static_cast<UINT>(MFT_STRING), kShowDisplay1Id,
                                       std::wstring(L"Show &display")));
  EXPECT_EQ(itemAt(1), std::make_tuple(static_cast<UINT>(MFT_STRING), kStartWithWindows1Id,
                                       std::wstring(L"Start with &Windows")));
  EXPECT_EQ(std::get<0>(itemAt(2)), static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(itemAt(3),
            std::make_tuple(static_cast<UINT>(MFT_STRING), kClose1Id, std::wstring(L"&Close")));
}

TEST_F(MainWindowTest, GoToTrayAndMinimiseHideTheWindowAndADoubleClickBringsItBackUnchanged) {
  ASSERT_TRUE(RestoreFromTray());
  SendMessageW(CheckBox(Form(), 2), BM_CLICK, 0, 0);
  SendMessageW(CheckBox(Form(), 17), BM_CLICK, 0, 0);
  SetWindowTextW(Edit3(), L"25");
  PumpMessages();
  const std::vector<bool> selection = BoxStates();
  RECT place;
  GetWindowRect(Form(), &place);

  struct TCase {
    const char* how;
    std::function<void()> hide;
    UINT doubleClick;
  };
  HWND goToTray = Control(L"Button", L"&Go to tray");
  const auto clickGoToTray = [goToTray] { SendMessageW(goToTray, BM_CLICK, 0, 0); };
  const auto minimise = [this] { PostMessageW(Form(), WM_SYSCOMMAND, SC_MINIMIZE, 0); };
  const TCase cases[] = {
      {"go to tray, left", clickGoToTray, WM_LBUTTONDBLCLK},
      {"go to tray, right", clickGoToTray, WM_RBUTTONDBLCLK},
      {"minimise, middle", minimise, WM_MBUTTONDBLCLK},
      {"minimise, left", minimise, WM_LBUTTONDBLCLK},
      // Minimised by the system (all windows at once, say).
      {"system minimise", [this] { ShowWindow(Form(), SW_MINIMIZE); }, WM_LBUTTONDBLCLK}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.how);
    c.hide();
    ASSERT_TRUE(PumpUntil([&] { return !form_->Visible(); }));
    // A single left click, and the button's other messages, do nothing.
    TrayMouse(WM_LBUTTONDOWN);
    TrayMouse(WM_LBUTTONUP);
    TrayMouse(WM_MOUSEMOVE);
    EXPECT_FALSE(form_->Visible());
    ASSERT_TRUE(RestoreFromTray(c.doubleClick));
    EXPECT_FALSE(IsIconic(Form()));
    EXPECT_EQ(BoxStates(), selection);
    EXPECT_EQ(Flags(), selection);
    EXPECT_EQ(Edit3Text(), L"25");
    EXPECT_EQ(SharedState.DisplayDelay.load(), 25);
    RECT now;
    GetWindowRect(Form(), &now);
    EXPECT_TRUE(EqualRect(&now, &place));
  }
  // The icon stayed all along, and nothing was shut down.
  EXPECT_EQ(NotifyCount(NIM_ADD), 1);
  EXPECT_EQ(NotifyCount(NIM_DELETE), 0);
  EXPECT_FALSE(Application.Terminated());
  EXPECT_TRUE(ShutdownCalls().empty());
}

// A restore carried out after a deferral may come when Windows no longer lets the
// program take the foreground: the window is shown all the same, behind others, and
// flashes (caption and taskbar button, until it comes to the front) instead of
// staying unseen. The same for a second start's bring-up and for "Show &display".
TEST_F(MainWindowTest, AWindowThatMayNotComeToTheFrontIsShownAndFlashes) {
  const auto hideAll = [this] {
    form_->Button1Click();
    if (form_->DisplayForm()) form_->DisplayForm()->Hide();
    PumpMessages();
  };
  const auto form = [this] { return Form(); };
  const auto display = [this] { return form_->DisplayForm()->Handle(); };
  struct TCase {
    const char* how;
    std::function<void()> bringUp;
    std::function<HWND()> window;
  };
  const TCase cases[] = {
      {"double-click", [this] { TrayMouse(WM_LBUTTONDBLCLK); }, form},
      {"a second start", [this] { SendMessageW(Form(), BringUpMessage(), 0, 0); }, form},
      {"Show display", [this] { form_->ShowDisplay1Click(); }, display},
  };
  for (const TCase& c : cases) {
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(std::string(c.how) + (refused ? ", refused" : ", let"));
      hideAll();
      PretendForeground(refused);
      c.bringUp();
      PumpMessages();
      const HWND window = c.window();
      EXPECT_TRUE(IsWindowVisible(window));
      ASSERT_FALSE(foregroundAsked.empty());
      EXPECT_EQ(foregroundAsked.back(), window);
      if (!refused) {
        EXPECT_TRUE(flashes.empty());
        continue;
      }
      ASSERT_EQ(flashes.size(), 1u);
      EXPECT_EQ(flashes[0].cbSize, static_cast<UINT>(sizeof(FLASHWINFO)));
      EXPECT_EQ(flashes[0].hwnd, window);
      EXPECT_EQ(flashes[0].dwFlags, static_cast<DWORD>(FLASHW_ALL | FLASHW_TIMERNOFG));
    }
  }
}

TEST_F(MainWindowTest, TaskbarCreatedAddsTheIconAgain) {
  ASSERT_EQ(NotifyCount(NIM_ADD), 1);
  // Broadcast, as Explorer does when it starts again.
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_TRUE(PumpUntil([] { return NotifyCount(NIM_ADD) == 2; }));
  EXPECT_EQ(notifyCalls.back().window, TrayWindow());
  EXPECT_EQ(notifyCalls.back().tip, L"Vantorel");
  EXPECT_NE(notifyCalls.back().icon, nullptr);
}

// Run elevated, the program still hears the registered messages that ordinary
// processes send it: Explorer's TaskbarCreated on the tray window, a second start's
// bring-up on the main window.
TEST_F(MainWindowTest, TheRegisteredMessagesAreLetInFromLowerIntegrity) {
  const std::set<std::pair<HWND, UINT>> expected{
      {TrayWindow(), RegisterWindowMessageW(L"TaskbarCreated")}, {Form(), BringUpMessage()}};
  EXPECT_EQ(allowedMessages, expected);
}

TEST_F(MainWindowTest, TheIconIsRemovedWhenTheWindowGoesAway) {
  HWND tray = TrayWindow();
  Form1 = nullptr;
  Form3 = nullptr;
  about_.reset();
  form_.reset();
  ASSERT_EQ(NotifyCount(NIM_DELETE), 1);
  EXPECT_EQ(notifyCalls.back().window, tray);
  EXPECT_EQ(notifyCalls.back().id, kTrayIconId);
  EXPECT_FALSE(IsWindow(tray));
}

// What the tray icon tells the shell is sized for the system: Windows XP refuses the
// full NOTIFYICONDATAW of later systems. The real shell takes the XP-sized one too.
bool pretendVistaOrLater = true;
bool PretendedSystem() { return pretendVistaOrLater; }

TEST(TrayIconDataTest, TheIconDataHasTheSizeTheSystemTakes) {
  struct TCase {
    const char* system;
    bool vistaOrLater;
    DWORD size;
  };
  const TCase cases[] = {{"Windows XP", false, NOTIFYICONDATAW_V3_SIZE},
                         {"Vista and later", true, sizeof(NOTIFYICONDATAW)}};
  const test::TScopedSeams traySeams(TTrayIcon::Seams);
  TTrayIcon::Seams.SystemIsVistaOrLater = &PretendedSystem;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.system);
    pretendVistaOrLater = c.vistaOrLater;
    {
      // Recorded: add, modify, delete.
      notifyCalls.clear();
      shellIcons.clear();
      refuseAdds = 0;
      TTrayIcon::Seams.ShellNotifyIcon = &FakeNotifyIcon;
      TTrayIcon tray;
      ASSERT_TRUE(tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      ASSERT_TRUE(tray.Show(L"Vantorel 2", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      tray.Hide();
      ASSERT_EQ(notifyCalls.size(), 4u);
      EXPECT_EQ(notifyCalls[0].message, static_cast<DWORD>(NIM_ADD));
      EXPECT_EQ(notifyCalls[1].message, static_cast<DWORD>(NIM_SETVERSION));
      EXPECT_EQ(notifyCalls[2].message, static_cast<DWORD>(NIM_MODIFY));
      EXPECT_EQ(notifyCalls[3].message, static_cast<DWORD>(NIM_DELETE));
      for (const TNotifyCall& call : notifyCalls) EXPECT_EQ(call.size, c.size);
    }
    {
      // The real shell.
      TTrayIcon::Seams.ShellNotifyIcon = &Shell_NotifyIconW;
      TTrayIcon tray;
      EXPECT_TRUE(tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      EXPECT_TRUE(tray.Visible());
      // XP's size holds the notification's fields: the shell takes one of that size.
      EXPECT_TRUE(tray.ShowBalloon(L"Hardware error:", L"Overheating"));
    }
  }
}

// TaskbarCreated comes when Explorer has started again and lost every icon, but may
// also come while the shell still has ours (a broadcast of another origin): the add
// is refused then. Either way the icon is up afterwards, tracked, and deleted at the
// end, so that no ghost of it stays.
class TaskbarCreatedTest : public MainWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TaskbarCreatedTest, TheIconIsUpAfterwardsAndStillDeletedAtTheEnd) {
  const bool explorerRestarted = GetParam();
  HWND tray = TrayWindow();
  ASSERT_EQ(shellIcons.size(), 1u);
  if (explorerRestarted) shellIcons.clear();
  const int versionsSet = NotifyCount(NIM_SETVERSION);
  SendMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(shellIcons.size(), 1u);
  // The shell forgets the notification behaviour with the icon: asked for again.
  EXPECT_EQ(NotifyCount(NIM_SETVERSION), versionsSet + 1);
  EXPECT_EQ(notifyCalls.back().message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_TRUE(form_->TrayIcon1.Visible());
  EXPECT_EQ(notifyCalls.back().tip, L"Vantorel");
  EXPECT_NE(notifyCalls.back().icon, nullptr);

  Form1 = nullptr;
  Form3 = nullptr;
  about_.reset();
  form_.reset();
  EXPECT_TRUE(shellIcons.empty()) << "a ghost icon stays";
  EXPECT_FALSE(IsWindow(tray));
}

INSTANTIATE_TEST_SUITE_P(MainWindow, TaskbarCreatedTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ExplorerRestarted" : "IconStillThere";
                         });

// At logon the shell may be too busy to take the icon.
TEST_F(MainWindowTest, AnIconTheShellRefusesIsTriedAgainEverySecondUntilItIsIn) {
  refuseAdds = 2;
  TTrayIcon tray;
  EXPECT_FALSE(
      tray.Show(L"At logon", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), nullptr, {}));
  EXPECT_FALSE(tray.Visible());
  // Two refusals, then the third add (two seconds on) is taken.
  ASSERT_TRUE(PumpUntil([&] { return tray.Visible(); }, 10000));
  EXPECT_EQ(NotifyCount(NIM_ADD, tray.Handle()), 3);
  EXPECT_EQ(shellIcons.count({tray.Handle(), kTrayIconId}), 1u);
  // Once in, the retries are over.
  SendMessageW(tray.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  EXPECT_EQ(NotifyCount(NIM_ADD, tray.Handle()), 3);
}

TEST_F(MainWindowTest, TheRetriesEndAfterAMinuteAndTaskbarCreatedStillAddsTheIcon) {
  TTrayIcon::Seams.TickCount = &FakeTickCount;
  fakeNow = 0xFFFFF000;  // the clock wraps during the minute
  refuseAdds = 1000;
  TTrayIcon tray;
  EXPECT_FALSE(
      tray.Show(L"At logon", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), nullptr, {}));
  // The timer's ticks, each a second on: every one tries again within the minute.
  constexpr int kTicksInAMinute = 59;
  for (int tick = 1; tick <= kTicksInAMinute; ++tick) {
    fakeNow += kTrayAddRetryIntervalMs;
    SendMessageW(tray.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  }
  EXPECT_EQ(NotifyCount(NIM_ADD, tray.Handle()), 1 + kTicksInAMinute);
  // A minute is up: no more tries.
  fakeNow += kTrayAddRetryIntervalMs;
  SendMessageW(tray.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  fakeNow += kTrayAddRetryIntervalMs;
  SendMessageW(tray.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  EXPECT_EQ(NotifyCount(NIM_ADD, tray.Handle()), 1 + kTicksInAMinute);
  EXPECT_FALSE(tray.Visible());
  // Explorer comes at last.
  refuseAdds = 0;
  SendMessageW(tray.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray.Visible());
  tray.Hide();
  EXPECT_EQ(shellIcons.count({tray.Handle(), kTrayIconId}), 0u);
}

// --- The icon from the keyboard ------------------------------------------------------

// Watches for the popup menus of this process on a thread of its own: each one seen is
// noted with its place and closed with Escape.
class TMenuWatch {
 public:
  TMenuWatch()
      : thread_([this] {
          while (!stop_) {
            HWND menu = OwnTopLevelWindow(L"#32768");
            if (!menu || !IsWindowVisible(menu)) {
              Sleep(5);
              continue;
            }
            RECT place;
            GetWindowRect(menu, &place);
            {
              std::lock_guard<std::mutex> guard(lock_);
              places_.push_back({place.left, place.top});
            }
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
            test::WaitUntil([menu] { return !IsWindowVisible(menu); }, kMenuTimeoutMs);
          }
        }) {}
  ~TMenuWatch() {
    stop_ = true;
    thread_.join();
  }
  std::vector<POINT> Places() const {
    std::lock_guard<std::mutex> guard(lock_);
    return places_;
  }

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<POINT> places_;
  std::thread thread_;
};

// Where Windows 7 and later say the icon is; nothing where the system has no such call.
RECT fakeIconPlace{};
HRESULT WINAPI FakeIconRect(const NOTIFYICONIDENTIFIER* icon, RECT* place) {
  if (!icon || icon->cbSize != sizeof(*icon) || icon->uID != kTrayIconId) return E_INVALIDARG;
  *place = fakeIconPlace;
  return S_OK;
}
TTrayIcon::TIconRect FindFakeIconRect() { return &FakeIconRect; }
TTrayIcon::TIconRect FindNoIconRect() { return nullptr; }

struct TSystemCase {
  const char* name;
  bool vistaOrLater;
  bool windows7OrLater;
  TTrayIcon::TFindIconRect findIconRect;
  UINT version;  // what the icon should get
  DWORD size;
};
const TSystemCase kSystems[] = {
    {"WindowsXP", false, false, &FindNoIconRect, NOTIFYICON_VERSION, NOTIFYICONDATAW_V3_SIZE},
    {"Vista", true, false, &FindNoIconRect, NOTIFYICON_VERSION_4, sizeof(NOTIFYICONDATAW)},
    {"Windows7", true, true, &FindFakeIconRect, NOTIFYICON_VERSION_4, sizeof(NOTIFYICONDATAW)},
};

// Named in the test's messages by its system.
void PrintTo(const TSystemCase& system, std::ostream* out) { *out << system.name; }

bool pretendVista = true;
bool pretend7 = true;
bool PretendVista() { return pretendVista; }
bool Pretend7() { return pretend7; }

// A tray icon of its own on a pretended system, with a one-item menu and a count of
// restores, against the recording shell.
class TrayIconOnSystemTest : public ::testing::TestWithParam<TSystemCase> {
 protected:
  void SetUp() override {
    const TSystemCase& system = GetParam();
    pretendVista = system.vistaOrLater;
    pretend7 = system.windows7OrLater;
    TTrayIcon::Seams.SystemIsVistaOrLater = &PretendVista;
    TTrayIcon::Seams.SystemIsWindows7OrLater = &Pretend7;
    TTrayIcon::Seams.FindIconRect = system.findIconRect;
    TTrayIcon::Seams.ShellNotifyIcon = &FakeNotifyIcon;
    notifyCalls.clear();
    shellIcons.clear();
    refuseAdds = 0;
    newestVersion = NOTIFYICON_VERSION_4;
    fakeIconPlace = {400, 300, 416, 316};
    PretendForeground(false);
    // No main form of an earlier case: the icon stands alone.
    Application = TApplication();
    menu_.AddItem(1, L"&Item", [this] { ++picks_; });
  }
  void TearDown() override { tray_.Hide(); }
  bool ShowIcon() {
    return tray_.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), &menu_,
                      [this] { ++restores_; });
  }
  // The shell's messages for one gesture, each handled before the next comes.
  void Gesture(std::initializer_list<UINT> events, POINT anchor = {}) {
    for (UINT event : events) {
      PostTrayEvent(tray_.Handle(), tray_.Version(), event, anchor);
      PumpMessages();
    }
  }

  // Put back after the case; the icon is gone by then.
  test::TScopedSeams<TTrayIcon::TSeams> traySeams_{TTrayIcon::Seams};
  TPopupMenu menu_;
  TTrayIcon tray_;
  int restores_ = 0;
  int picks_ = 0;
};

TEST_P(TrayIconOnSystemTest, TheIconAsksForTheSystemsNotificationBehaviourAfterEachAdd) {
  ASSERT_TRUE(ShowIcon());
  EXPECT_EQ(tray_.Version(), GetParam().version);
  ASSERT_EQ(NotifyCount(NIM_SETVERSION), 1);
  for (const TNotifyCall& call : notifyCalls) EXPECT_EQ(call.size, GetParam().size);
  // A shell of Vista or later that refuses version 4 still gets 3; one that takes
  // neither leaves the oldest behaviour, with its layout of the callback.
  for (const UINT newest : {static_cast<UINT>(NOTIFYICON_VERSION), 0u}) {
    SCOPED_TRACE(newest);
    newestVersion = newest;
    shellIcons.clear();
    SendMessageW(tray_.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(tray_.Version(), newest);
    restores_ = 0;
    Gesture({WM_LBUTTONDBLCLK});
    EXPECT_EQ(restores_, 1);
  }
}

TEST_P(TrayIconOnSystemTest, EnterOrSpaceRestoresAndASingleClickDoesNothing) {
  ASSERT_TRUE(ShowIcon());
  struct TCase {
    const char* gesture;
    std::vector<UINT> events;
    int restores;
  };
  const TCase cases[] = {
      {"single left click", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_MOUSEMOVE}, 0},
      {"space", {NIN_KEYSELECT}, 1},
      // Enter sends two.
      {"enter", {NIN_KEYSELECT, NIN_KEYSELECT}, 2},
      {"enter on the icon the mouse selected", {NIN_SELECT}, 1},
      {"left double-click",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONDBLCLK, WM_LBUTTONUP, NIN_SELECT},
       1},
      {"right double-click", {WM_RBUTTONDBLCLK}, 1},
      {"middle double-click", {WM_MBUTTONDBLCLK}, 1},
      {"a single click, then space", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, NIN_KEYSELECT}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.gesture);
    restores_ = 0;
    for (UINT event : c.events) Gesture({event});
    EXPECT_EQ(restores_, c.restores);
  }
  EXPECT_EQ(picks_, 0);
}

// The right button's release opens the menu at the pointer, once, and leaves the
// keyboard alone; the menu keys open it at the icon and give the keyboard's focus
// back to the notification area when it closes.
TEST_P(TrayIconOnSystemTest, TheMenuOpensAtThePointerForTheMouseAndAtTheIconForTheKeys) {
  ASSERT_TRUE(ShowIcon());
  const POINT anchor{300, 200};
  POINT pointer{};
  std::vector<POINT> places;
  {
    TMenuWatch watch;
    GetCursorPos(&pointer);
    Gesture({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}, pointer);
    places = watch.Places();
  }
  ASSERT_EQ(places.size(), 1u) << "one menu for one right click";
  EXPECT_EQ(places[0].x, pointer.x);
  EXPECT_EQ(places[0].y, pointer.y);
  EXPECT_EQ(NotifyCount(NIM_SETFOCUS), 0);

  // Shift+F10 or the menu key.
  {
    TMenuWatch watch;
    Gesture({WM_CONTEXTMENU}, anchor);
    places = watch.Places();
  }
  ASSERT_EQ(places.size(), 1u);
  POINT expected = pointer;  // XP: no anchor, no place of the icon
  if (GetParam().version == NOTIFYICON_VERSION_4) expected = anchor;
  EXPECT_EQ(places[0].x, expected.x);
  EXPECT_EQ(places[0].y, expected.y);
  ASSERT_EQ(NotifyCount(NIM_SETFOCUS), 1);
  EXPECT_EQ(notifyCalls.back().message, static_cast<DWORD>(NIM_SETFOCUS));
  EXPECT_EQ(notifyCalls.back().window, tray_.Handle());
  EXPECT_EQ(notifyCalls.back().id, kTrayIconId);
  EXPECT_EQ(restores_, 0);
  EXPECT_EQ(picks_, 0);
}

// A menu opened without the foreground would not close at a click elsewhere: where
// Windows refuses the foreground (the shell's grant has lapsed by the time a deferred
// menu runs) it stays shut, and the next click or key, which Windows lets take the
// foreground, opens it.
TEST_P(TrayIconOnSystemTest, AMenuThatCannotTakeTheForegroundStaysShutUntilTheNextClick) {
  ASSERT_TRUE(ShowIcon());
  struct TCase {
    const char* gesture;
    std::vector<UINT> events;
  };
  const TCase cases[] = {
      {"right click", {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
      {"menu key", {WM_CONTEXTMENU}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.gesture);
    for (const bool refused : {true, false}) {
      SCOPED_TRACE(refused ? "refused" : "let");
      PretendForeground(refused);
      notifyCalls.clear();
      std::vector<POINT> places;
      {
        TMenuWatch watch;
        for (UINT event : c.events) Gesture({event}, POINT{300, 200});
        places = watch.Places();
      }
      EXPECT_EQ(places.size(), refused ? 0u : 1u);
      EXPECT_EQ(foregroundAsked, std::vector<HWND>{tray_.Handle()});
      // A menu that did not open gives nothing back to the notification area.
      if (refused) {
        EXPECT_EQ(NotifyCount(NIM_SETFOCUS), 0);
      }
      EXPECT_TRUE(flashes.empty());
    }
  }
  EXPECT_EQ(picks_, 0);
  EXPECT_EQ(restores_, 0);
}

// Version 3 on a system that can say where the icon is (a Vista or later shell that
// refused version 4): the menu key opens the menu at the icon's middle.
TEST(TrayIconMenuPlaceTest, WithoutAnAnchorTheMenuOpensWhereTheSystemSaysTheIconIs) {
  const test::TScopedSeams traySeams(TTrayIcon::Seams);
  TTrayIcon::Seams.ShellNotifyIcon = &FakeNotifyIcon;
  TTrayIcon::Seams.FindIconRect = &FindFakeIconRect;
  notifyCalls.clear();
  shellIcons.clear();
  refuseAdds = 0;
  newestVersion = NOTIFYICON_VERSION;
  fakeIconPlace = {400, 300, 416, 316};
  TPopupMenu menu;
  menu.AddItem(1, L"&Item", [] {});
  TTrayIcon tray;
  ASSERT_TRUE(
      tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), &menu, {}));
  ASSERT_EQ(tray.Version(), static_cast<UINT>(NOTIFYICON_VERSION));
  std::vector<POINT> places;
  {
    TMenuWatch watch;
    PostTrayEvent(tray.Handle(), tray.Version(), WM_CONTEXTMENU);
    PumpMessages();
    places = watch.Places();
  }
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].x, 408);
  EXPECT_EQ(places[0].y, 308);
  tray.Hide();
  newestVersion = NOTIFYICON_VERSION_4;
}

// --- Tip and notification -------------------------------------------------------------

// What reaches the shell for a tip and a notification on each system: XP's size of the
// data (which holds the notification's fields), the warning icon, the user's quiet
// time respected where Windows has it, no sound turned off (the system's settings
// decide), the texts cut to their fields.
TEST_P(TrayIconOnSystemTest, TheTipAndTheNotificationReachTheShellSizedForTheSystem) {
  ASSERT_TRUE(ShowIcon());
  notifyCalls.clear();
  tray_.SetTip(L"Vantorel\nNo contact with T-Balancer");
  tray_.SetTip(L"Vantorel\nNo contact with T-Balancer");  // unchanged: not told again
  ASSERT_EQ(notifyCalls.size(), 1u);
  const UINT showTip = GetParam().version == NOTIFYICON_VERSION_4 ? NIF_SHOWTIP : 0;
  EXPECT_EQ(notifyCalls[0].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(notifyCalls[0].flags, NIF_TIP | showTip);
  EXPECT_EQ(notifyCalls[0].tip, L"Vantorel\nNo contact with T-Balancer");
  EXPECT_EQ(notifyCalls[0].size, GetParam().size);

  EXPECT_TRUE(tray_.ShowBalloon(L"Hardware error:", L"Overheating"));
  ASSERT_EQ(notifyCalls.size(), 2u);
  const TNotifyCall& balloon = notifyCalls[1];
  EXPECT_EQ(balloon.message, static_cast<DWORD>(NIM_MODIFY));
  // The notification carries the tip too: version 4 would hide it otherwise.
  EXPECT_EQ(balloon.flags, NIF_INFO | NIF_TIP | showTip);
  EXPECT_EQ(balloon.tip, L"Vantorel\nNo contact with T-Balancer");
  EXPECT_EQ(balloon.size, GetParam().size);
  EXPECT_EQ(balloon.infoTitle, L"Hardware error:");
  EXPECT_EQ(balloon.info, L"Overheating");
  EXPECT_EQ(balloon.infoFlags, static_cast<DWORD>(NIIF_WARNING) |
                                   (GetParam().windows7OrLater ? NIIF_RESPECT_QUIET_TIME : 0u));
  EXPECT_EQ(balloon.versionOrTimeout, kTrayBalloonTimeoutMs);

  // Texts longer than the fields: cut, and always ended.
  tray_.SetTip(std::wstring(200, L't'));
  tray_.ShowBalloon(std::wstring(100, L'h'), std::wstring(300, L'i'));
  ASSERT_EQ(notifyCalls.size(), 4u);
  EXPECT_EQ(notifyCalls[2].tip, std::wstring(127, L't'));
  EXPECT_EQ(notifyCalls[3].infoTitle, std::wstring(63, L'h'));
  EXPECT_EQ(notifyCalls[3].info, std::wstring(255, L'i'));
}

// Version 4 hides the standard tooltip after any add or modify that does not ask for
// it (NIF_SHOWTIP), and the tip is told again only when it changes: every add and
// every modify carries the tip, and asks for it to show where version 4 is to be
// asked for (an add) or is in force (a modify); never on XP, which has no such flag.
// Also where a shell of Vista or later takes only version 3.
TEST_P(TrayIconOnSystemTest, EveryAddAndModifyCarriesTheTipAndShowsItUnderVersion4) {
  const std::wstring kAlarmTip = L"Vantorel\nHardware error: Overheating";
  for (const UINT newest :
       {static_cast<UINT>(NOTIFYICON_VERSION_4), static_cast<UINT>(NOTIFYICON_VERSION)}) {
    SCOPED_TRACE(newest);
    newestVersion = newest;
    notifyCalls.clear();
    shellIcons.clear();
    const bool version4 = GetParam().vistaOrLater && newest == NOTIFYICON_VERSION_4;
    TTrayIcon tray;
    const auto show = [&tray] {
      tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), nullptr, {});
    };
    const auto taskbarCreated = [&tray] {
      SendMessageW(tray.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    };
    struct TStep {
      const char* what;
      std::function<void()> act;
      std::wstring tip;  // the tip each of the step's adds and modifies carries
    };
    const TStep steps[] = {
        {"the add", show, L"Vantorel"},
        {"a trouble in the tip", [&] { tray.SetTip(kAlarmTip); }, kAlarmTip},
        {"the notification", [&] { tray.ShowBalloon(L"Hardware error:", L"Overheating"); },
         kAlarmTip},
        {"the same tip, not told", [&] { tray.SetTip(kAlarmTip); }, kAlarmTip},
        {"the notification taken away", [&] { tray.RemoveBalloon(); }, kAlarmTip},
        {"the tip back", [&] { tray.SetTip(L"Vantorel"); }, L"Vantorel"},
        {"shown again", show, L"Vantorel"},
        {"TaskbarCreated, the icon still there", taskbarCreated, L"Vantorel"},
        {"TaskbarCreated after a restart of Explorer",
         [&] {
           shellIcons.clear();
           taskbarCreated();
         },
         L"Vantorel"},
        {"a notification after it", [&] { tray.ShowBalloon(L"Hardware error:", L"Flow error"); },
         L"Vantorel"},
    };
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.what);
      const std::size_t from = notifyCalls.size();
      step.act();
      const std::vector<TNotifyCall> calls(notifyCalls.begin() + static_cast<std::ptrdiff_t>(from),
                                           notifyCalls.end());
      for (const TNotifyCall& call : calls) {
        if (call.message != NIM_ADD && call.message != NIM_MODIFY) continue;
        const bool asksForIt = call.message == NIM_ADD ? GetParam().vistaOrLater : version4;
        EXPECT_EQ(call.flags & (NIF_TIP | NIF_SHOWTIP), NIF_TIP | (asksForIt ? NIF_SHOWTIP : 0u))
            << Describe(calls);
        EXPECT_EQ(call.tip, step.tip) << Describe(calls);
      }
    }
    EXPECT_EQ(tray.Version(), GetParam().vistaOrLater ? newest : NOTIFYICON_VERSION);
    EXPECT_EQ(Notifications().size(), 2u) << Describe(notifyCalls);
    EXPECT_EQ(Removals().size(), 1u) << Describe(notifyCalls);
    tray.Hide();
  }
}

// A notification raised while the shell does not have the icon (busy at logon) shows
// once the add goes through; the tip set meanwhile comes with the add.
TEST_P(TrayIconOnSystemTest, ANotificationWaitsForTheShellToTakeTheIcon) {
  refuseAdds = 1;
  EXPECT_FALSE(ShowIcon());
  EXPECT_FALSE(tray_.ShowBalloon(L"Hardware error:", L"Flow error"));
  tray_.SetTip(L"Vantorel\nHardware error: Flow error");
  EXPECT_TRUE(Modifies(NIF_INFO).empty());
  SendMessageW(tray_.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  ASSERT_TRUE(tray_.Visible());
  EXPECT_EQ(notifyCalls[notifyCalls.size() - 3].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(notifyCalls[notifyCalls.size() - 3].tip, L"Vantorel\nHardware error: Flow error");
  const std::vector<TNotifyCall> balloons = Modifies(NIF_INFO);
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].info, L"Flow error");
  // Shown once: an Explorer restart brings the icon back, not the notification.
  shellIcons.clear();
  SendMessageW(tray_.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(Modifies(NIF_INFO).size(), 1u);
}

// An alarm that ends before the shell takes the icon leaves nothing to show or remove.
TEST_P(TrayIconOnSystemTest, ANotificationRemovedBeforeTheShellTakesTheIconIsNeverShown) {
  refuseAdds = 1;
  EXPECT_FALSE(ShowIcon());
  EXPECT_FALSE(tray_.ShowBalloon(L"Hardware error:", L"Flow error"));
  tray_.RemoveBalloon();
  SendMessageW(tray_.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  ASSERT_TRUE(tray_.Visible());
  EXPECT_TRUE(Modifies(NIF_INFO).empty()) << Describe(notifyCalls);
}

INSTANTIATE_TEST_SUITE_P(Systems, TrayIconOnSystemTest, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<TSystemCase>& param) {
                           return std::string(param.param.name);
                         });

// --- Closing -------------------------------------------------------------------------

std::vector<HWND> VisibleErrorBoxes() {
  std::vector<HWND> boxes;
  for (HWND window : test::TopLevelWindows(GetCurrentProcessId())) {
    if (SameText(test::ClassNameOf(window), L"#32770") && IsWindowVisible(window)) {
      boxes.push_back(window);
    }
  }
  return boxes;
}

// Waits for an error box of this process, then presses `button` on every one until
// none is left: No on the failed save's question calls the close off.
void PressOnErrorBoxes(int button) {
  if (!test::WaitUntil([] { return !VisibleErrorBoxes().empty(); }, kMenuTimeoutMs)) return;
  test::WaitUntil(
      [button] {
        const std::vector<HWND> boxes = VisibleErrorBoxes();
        if (boxes.empty()) return true;
        PostMessageW(boxes.front(), WM_COMMAND, static_cast<WPARAM>(button), 0);
        test::WaitUntil([&] { return !IsWindow(boxes.front()); }, kMenuTimeoutMs);
        return false;
      },
      kMenuTimeoutMs);
}

void DismissErrorBoxes() { PressOnErrorBoxes(IDNO); }

// A folder where the settings file should be: every save fails and says so.
class TUnwritableSettings {
 public:
  TUnwritableSettings() : path_(SettingsPath()) {
    placed_ = CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TUnwritableSettings() { Remove(); }
  bool Placed() const { return placed_; }
  void Remove() {
    if (placed_) RemoveDirectoryW(path_.c_str());
    placed_ = false;
  }

 private:
  std::wstring path_;
  bool placed_ = false;
};

// taskkill without /f sends WM_CLOSE to every top-level window of the program, the
// tray's hidden one included. That is the program's close request; the tray's window
// stays, or a refused close would leave a program with no icon and no window.
TEST_F(MainWindowTest, ACloseSentToTheTrayWindowIsTheProgramsCloseRequest) {
  TUnwritableSettings unwritable;
  ASSERT_TRUE(unwritable.Placed());
  HWND tray = TrayWindow();
  std::thread dismiss(DismissErrorBoxes);
  SendMessageW(tray, WM_CLOSE, 0, 0);
  dismiss.join();
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
  EXPECT_FALSE(Application.Terminated());
  EXPECT_TRUE(IsWindow(tray));
  EXPECT_EQ(form_->TrayIcon1.Handle(), tray);
  EXPECT_TRUE(form_->TrayIcon1.Visible());
  EXPECT_EQ(shellIcons.size(), 1u);

  // With the file writable again, the same close ends the program.
  unwritable.Remove();
  SendMessageW(tray, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Application.Terminated());
}

// While the error box of a failed save is up, its loop delivers further close
// requests (the close box, the tray menu, taskkill): they are ignored, and the first
// request's outcome stands. One box, one blank and release.
TEST_F(MainWindowTest, CloseRequestsWhileACloseIsBeingHandledAreIgnored) {
  constexpr UINT kSendTimeoutMs = 5000;
  TUnwritableSettings unwritable;
  ASSERT_TRUE(unwritable.Placed());
  const HWND targets[] = {Form(), Form(), TrayWindow(), TrayWindow()};
  std::atomic<bool> allAnswered{true};
  std::atomic<int> boxes{0};
  std::thread requests([&] {
    if (!test::WaitUntil([] { return !VisibleErrorBoxes().empty(); }, kMenuTimeoutMs)) return;
    for (HWND target : targets) {
      DWORD_PTR result = 0;
      // A nested close would show its own box and not answer before it is dismissed.
      if (!SendMessageTimeoutW(target, WM_CLOSE, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &result)) {
        allAnswered = false;
      }
    }
    boxes = static_cast<int>(VisibleErrorBoxes().size());
    DismissErrorBoxes();
  });
  PostMessageW(Form(), WM_CLOSE, 0, 0);
  PumpMessages();
  requests.join();
  EXPECT_TRUE(allAnswered);
  EXPECT_EQ(boxes.load(), 1);
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
  EXPECT_FALSE(Application.Terminated());

  // The program carries on: once the stopped worker has ended (this fixture's runs
  // only when let), the display comes back to a new one, and a later close runs the
  // whole sequence again.
  unwritable.Remove();
  LetTheWorkerEnd();
  ASSERT_TRUE(PumpUntil([&] { return form_->LifeCycle().State() == TLifeCycle::TState::Up; }));
  ClearShutdownCalls();
  PostMessageW(Form(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return Application.Terminated(); }));
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
}

// Waits for the tray's popup menu and picks its last item, "&Close", with the keys.
// When there is no menu to pick from, or the pick does not close it, it ends the
// case's message loop instead.
std::thread PickFromTrayMenu(std::atomic<bool>& menuSeen, std::atomic<bool>& aboutShowing,
                             HWND about) {
  return std::thread([&menuSeen, &aboutShowing, about] {
    HWND menu = nullptr;
    const auto menuOpen = [&] {
      menu = OwnTopLevelWindow(L"#32768");
      return menu && IsWindowVisible(menu);
    };
    if (test::WaitUntil(menuOpen, kMenuTimeoutMs)) {
      menuSeen = true;
      aboutShowing = IsWindowVisible(about) != FALSE;
      // Up from no selection selects the last item.
      PostMessageW(menu, WM_KEYDOWN, VK_UP, 1);
      PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
      if (test::WaitUntil([&] { return !IsWindowVisible(menu); }, kMenuTimeoutMs)) return;
      PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
    }
    PostThreadMessageW(uiThreadId, WM_QUIT, 0, 0);
  });
}

TEST_F(MainWindowTest, CloseFromTheTrayMenuWhileAboutIsOpenClosesItAndShutsDownOnce) {
  ASSERT_TRUE(RestoreFromTray());
  ClearShutdownCalls();
  std::atomic<bool> menuSeen{false};
  std::atomic<bool> aboutShowing{false};
  std::thread picker = PickFromTrayMenu(menuSeen, aboutShowing, about_->Handle());
  // "&About" opens the About window modally; inside its loop the right button is
  // released over the tray icon.
  PostMessageW(Control(L"Button", L"&About"), BM_CLICK, 0, 0);
  PostTrayEvent(TrayWindow(), form_->TrayIcon1.Version(), WM_RBUTTONUP);
  Application.ShowMainForm = false;
  Application.Run();
  picker.join();

  EXPECT_TRUE(menuSeen);
  EXPECT_TRUE(aboutShowing);
  EXPECT_FALSE(about_->Visible());
  EXPECT_FALSE(about_->Modal());
  EXPECT_TRUE(Application.Terminated());
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
  auto worker = SharedState.WorkThread.lock();
  ASSERT_TRUE(worker);
  EXPECT_TRUE(worker->Terminated());
}

TEST_F(MainWindowTest, TheCloseBoxShutsDownAndEndsTheProgramInsteadOfGoingToTheTray) {
  ASSERT_TRUE(RestoreFromTray());
  ClearShutdownCalls();
  PostMessageW(Form(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(PumpUntil([] { return Application.Terminated(); }));
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
}

TEST_F(MainWindowTest, EndingTheSessionRunsTheCloseRequestAnswersYesAndRemovesTheIcon) {
  EXPECT_EQ(SendMessageW(Form(), WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
  EXPECT_FALSE(Application.Terminated());
  // The tray window hears the end of the session too.
  SendMessageW(TrayWindow(), WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(NotifyCount(NIM_DELETE), 1);
  SendMessageW(Form(), WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(NotifyCount(NIM_DELETE), 1);
  EXPECT_FALSE(form_->TrayIcon1.Visible());
  EXPECT_TRUE(Application.Terminated());
  // Explorer starting again later does not bring back a removed icon.
  SendMessageW(TrayWindow(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(NotifyCount(NIM_ADD), 1);
}

// Windows waits for the answer to its query, and would tell the user that this
// program holds the log-off up: no box, and yes at once.
TEST_F(MainWindowTest, TheSessionMayEndAlsoWhenTheSettingsCannotBeSavedAndNoBoxHoldsItUp) {
  TUnwritableSettings unwritable;
  ASSERT_TRUE(unwritable.Placed());
  std::atomic<bool> errorShown{false};
  std::atomic<bool> answered{false};
  // A box shown is pressed away, so that it fails the case instead of holding it up.
  std::thread dismiss([&] {
    test::WaitUntil(
        [&] {
          if (answered) return true;
          HWND box = OwnTopLevelWindow(L"#32770");
          if (!box || !IsWindowVisible(box)) return false;
          errorShown = true;
          PostMessageW(box, WM_COMMAND, IDNO, 0);
          return true;
        },
        kMenuTimeoutMs);
  });
  EXPECT_EQ(SendMessageW(Form(), WM_QUERYENDSESSION, 0, 0), TRUE);
  answered = true;
  dismiss.join();
  EXPECT_FALSE(errorShown);
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
}

// The failed save's question at a close, from the close box, the tray window's
// WM_CLOSE (taskkill) or the tray menu's "&Close": Yes ends the program, its display
// blanked and released once, the icon still there until the loop's end removes it.
struct TCloseRoute {
  const char* label;
  void (*close)(HWND form, HWND tray);
};

class CloseWithoutSavingTest : public MainWindowTest,
                               public ::testing::WithParamInterface<TCloseRoute> {};

TEST_P(CloseWithoutSavingTest, YesEndsTheProgram) {
  TUnwritableSettings unwritable;
  ASSERT_TRUE(unwritable.Placed());
  std::thread yes([] { PressOnErrorBoxes(IDYES); });
  GetParam().close(Form(), TrayWindow());
  const bool ended = PumpUntil([] { return Application.Terminated(); });
  yes.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
  EXPECT_FALSE(form_->Timer1.Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, CloseWithoutSavingTest,
    ::testing::Values(
        TCloseRoute{"CloseBox",
                    [](HWND form, HWND) { PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        TCloseRoute{"TrayWindowClose", [](HWND, HWND tray) { PostMessageW(tray, WM_CLOSE, 0, 0); }},
        TCloseRoute{"TrayMenuClose", [](HWND, HWND) { Form1->Close1Click(); }}),
    [](const ::testing::TestParamInfo<TCloseRoute>& route) { return route.param.label; });

// A change of the system's colours reaches the common controls of both windows only
// through their form; a recording subclass on each control sees it arrive.
std::vector<HWND> colourChangesSeen;

LRESULT CALLBACK RecordColourChange(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR) {
  if (message == WM_SYSCOLORCHANGE) colourChangesSeen.push_back(window);
  return DefSubclassProc(window, message, wParam, lParam);
}

constexpr UINT_PTR kColourRecorderId = 7;

TEST_F(MainWindowTest, AColourSchemeChangeReachesTheCommonControlsOfBothWindows) {
  const HWND statusBar = form_->Control(ControlIndex(L"StatusBar1"));
  const HWND upDown = form_->Control(ControlIndex(L"UpDown1"));
  const HWND aboutButton = about_->Control(L"Button1");
  const std::pair<HWND, HWND> cases[] = {
      {Form(), statusBar}, {Form(), upDown}, {about_->Handle(), aboutButton}};
  for (const auto& [form, control] : cases) {
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(SetWindowSubclass(control, &RecordColourChange, kColourRecorderId, 0));
    colourChangesSeen.clear();
    SendMessageW(form, WM_SYSCOLORCHANGE, 0, 0);
    RemoveWindowSubclass(control, &RecordColourChange, kColourRecorderId);
    EXPECT_EQ(std::count(colourChangesSeen.begin(), colourChangesSeen.end(), control), 1)
        << test::Narrow(test::ClassNameOf(control));
  }
}

// After the loop, the worker gets a bounded time to end; one stuck in the display
// library is ended with the process, which runs no destructor: the icon must be gone
// by then. The fixture's worker is suspended, so unless it is let run it cannot end.
class EndOfProgramTest : public MainWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EndOfProgramTest, TheIconIsRemovedBeforeAWorkerThatDoesNotEndIsCutOff) {
  const bool workerEnds = GetParam();
  int iconsAtTheForcedEnd = -1;
  TForm1::Seams.ForceEnd = [&iconsAtTheForcedEnd] {
    iconsAtTheForcedEnd = static_cast<int>(shellIcons.size());
  };
  std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
  ASSERT_TRUE(worker);
  if (workerEnds) {
    SharedState.ShowSplash = false;
    worker->Resume();
  }
  form_->EndWorker();
  EXPECT_TRUE(shellIcons.empty());
  EXPECT_FALSE(form_->TrayIcon1.Visible());
  EXPECT_EQ(worker->WaitFor(0), workerEnds);
  // -1: the process was not cut off.
  EXPECT_EQ(iconsAtTheForcedEnd, workerEnds ? -1 : 0);
}

// Shutdown's own blank hangs while the worker sleeps (so the gate is free): the close
// goes on after the bound and saves the settings, and the end of the program cuts the
// hanging call off at once, icon first, waiting neither for it nor for anything it
// still uses.
TEST_F(MainWindowTest, AShutdownBlankThatHangsIsCutOffWithTheProcess) {
  int forcedEnds = 0;
  int iconsAtTheForcedEnd = -1;
  TForm1::Seams.ForceEnd = [&] {
    ++forcedEnds;
    iconsAtTheForcedEnd = static_cast<int>(shellIcons.size());
  };
  blankHangs = true;
  const auto requested = std::chrono::steady_clock::now();
  EXPECT_TRUE(form_->FormCloseQuery());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - requested);
  std::printf("[ figure ] close request with a hanging blank: %lld ms\n",
              static_cast<long long>(took.count()));
  EXPECT_TRUE(test::FileExists(SettingsPath()));
  EXPECT_TRUE(VfdLibrary.TakeDownRunning());
  // The worker ends by itself: only the hanging call can make the end a forced one.
  LetTheWorkerEnd();
  form_->EndWorker();
  EXPECT_EQ(forcedEnds, 1);
  EXPECT_EQ(iconsAtTheForcedEnd, 0);

  blankHangs = false;
  ASSERT_TRUE(test::WaitUntil([] { return !VfdLibrary.TakeDownRunning(); }, kWorkerEndTimeoutMs));
  EXPECT_EQ(ShutdownCalls(), kShutdownCalls);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, EndOfProgramTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "WorkerEnds" : "WorkerStuck";
                         });

// --- Start with Windows --------------------------------------------------------------

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}
std::wstring FolderOfPath(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L'\\'));
}
std::wstring FileNameOf(const std::wstring& path) {
  return path.substr(path.find_last_of(L'\\') + 1);
}

// Windows' marks for the Startup folder's items, in a key of the case's own under
// HKEY_CURRENT_USER (the test prefix's registry): not there until a case makes it, as
// on XP and Vista; removed afterwards.
class TStartupMarks {
 public:
  TStartupMarks()
      : parent_(L"Software\\Vantorel test " + std::to_wstring(GetCurrentProcessId())),
        key_(parent_ + L"\\StartupFolder") {}
  // Windows' own key; the parent given is removed afterwards when it was not there.
  TStartupMarks(std::wstring key, std::wstring parent) : key_(std::move(key)) {
    if (!KeyExists(parent)) parent_ = std::move(parent);
  }
  TStartupMarks(const TStartupMarks&) = delete;
  TStartupMarks& operator=(const TStartupMarks&) = delete;
  ~TStartupMarks() {
    if (!parent_.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, parent_.c_str());
  }

  const wchar_t* Key() const { return key_.c_str(); }
  bool Exists() const { return KeyExists(key_); }
  bool Create() const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }
  // The shortcut's mark, REG_BINARY; the key is made when missing.
  bool Write(const std::vector<BYTE>& mark) const {
    return Create() &&
           RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), kStartupShortcutName, REG_BINARY,
                           mark.data(), static_cast<DWORD>(mark.size())) == ERROR_SUCCESS;
  }
  // Nothing when there is none.
  std::optional<std::vector<BYTE>> Read() const {
    std::vector<BYTE> mark(64);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(mark.size());
    if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), kStartupShortcutName, RRF_RT_ANY, &type,
                     mark.data(), &size) != ERROR_SUCCESS ||
        type != REG_BINARY) {
      return std::nullopt;
    }
    mark.resize(size);
    return mark;
  }

 private:
  static bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  std::wstring parent_;
  std::wstring key_;
};

// Task Manager's marks: disabled, the first byte odd and the time of the change after
// it; enabled, even and nothing after it.
const std::vector<BYTE> kDisabledMark{3, 0, 0, 0, 0x10, 0x2F, 0x6B, 0x51, 0x8E, 0x44, 0xD9, 0x01};
const std::vector<BYTE> kEnabledMarkOfTaskManager{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<BYTE> kEnabledMark{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The tray menu's "Start with &Windows" against a Startup folder and marks of the
// case's own.
class StartWithWindowsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    const std::wstring folder = StartupPath();
    StartupSeams = {[folder](bool, std::wstring*) { return folder; }, marks_.Key()};
  }

  std::wstring StartupPath() const { return FolderOfPath(startup_.Path()); }
  std::wstring Shortcut() const { return startup_.File(kStartupShortcutName); }

  // Put back after the case.
  test::TScopedSeams<TStartupSeams> startupSeams_{StartupSeams};
  test::TTempFolder startup_;
  test::TTempFolder elsewhere_;
  TStartupMarks marks_;
};

// What the Startup folder holds before the item is picked.
enum class TBefore {
  kNothing,
  kToThisProgram,
  kToThisProgramInCapitals,
  // Another copy of the program, or this one before its folder was moved.
  kToAnotherOfTheSameName,
  // Cannot be written over.
  kFolderOfThatName,
  // Open in another program that lets no one delete it.
  kToThisProgramHeldOpen,
  // The Startup folder that the system names is not there.
  kNoStartupFolder,
};
// What it holds afterwards.
enum class TAfter { kToThisProgram, kNothing, kAsBefore };

// Windows' mark for the shortcut before the item is picked: no key for marks at all
// (XP, Vista), the key without a mark, or a mark as Task Manager writes it.
enum class TMark { kNoKey, kNoMark, kDisabled, kEnabled };
// The mark afterwards: as it was, rewritten as enabled (2 and eleven zero bytes), or
// gone with the shortcut.
enum class TMarkAfter { kAsBefore, kEnabled, kGone };

struct TStartCase {
  const char* name;
  TBefore before;
  bool ticked;
  TAfter after;
  bool error;
  TMark mark = TMark::kNoKey;
  TMarkAfter markAfter = TMarkAfter::kAsBefore;
};

class StartWithWindowsCaseTest : public StartWithWindowsTest,
                                 public ::testing::WithParamInterface<TStartCase> {};

TEST_P(StartWithWindowsCaseTest, TheTickShowsTheShortcutAndAPickPlacesOrRemovesIt) {
  const TStartCase& param = GetParam();
  const std::wstring program = ThisProgram();
  THandle holder;
  switch (param.before) {
    case TBefore::kNothing:
      break;
    case TBefore::kToThisProgram:
    case TBefore::kToThisProgramHeldOpen:
      ASSERT_TRUE(test::WriteShortcut(Shortcut(), program));
      break;
    case TBefore::kToThisProgramInCapitals: {
      std::wstring capitals = program;
      CharUpperBuffW(capitals.data(), static_cast<DWORD>(capitals.size()));
      ASSERT_NE(capitals, program);
      ASSERT_TRUE(test::WriteShortcut(Shortcut(), capitals));
      break;
    }
    case TBefore::kToAnotherOfTheSameName:
      ASSERT_TRUE(CopyFileW(program.c_str(), elsewhere_.File(FileNameOf(program)).c_str(), TRUE));
      ASSERT_TRUE(test::WriteShortcut(Shortcut(), elsewhere_.File(FileNameOf(program))));
      break;
    case TBefore::kFolderOfThatName:
      ASSERT_TRUE(CreateDirectoryW(Shortcut().c_str(), nullptr));
      break;
    case TBefore::kNoStartupFolder: {
      const std::wstring missing = startup_.File(L"missing");
      StartupSeams.Folder = [missing](bool, std::wstring*) { return missing; };
      break;
    }
  }
  switch (param.mark) {
    case TMark::kNoKey:
      break;
    case TMark::kNoMark:
      ASSERT_TRUE(marks_.Create());
      break;
    case TMark::kDisabled:
      ASSERT_TRUE(marks_.Write(kDisabledMark));
      break;
    case TMark::kEnabled:
      ASSERT_TRUE(marks_.Write(kEnabledMarkOfTaskManager));
      break;
  }
  const std::optional<std::vector<BYTE>> markBefore = marks_.Read();
  if (param.before == TBefore::kToThisProgramHeldOpen) {
    HANDLE file = CreateFileW(Shortcut().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    holder.Reset(file);
  }
  const auto before = test::ReadShortcut(Shortcut());

  const TVisit pick = VisitTrayMenu(true);
  ASSERT_TRUE(pick.opened);
  EXPECT_EQ(pick.ticked, param.ticked);
  if (param.error) {
    // The reason follows the shortcut's name.
    const auto reason = pick.error.find(L"Vantorel.lnk:\n");
    ASSERT_NE(reason, std::wstring::npos) << "no error box";
    EXPECT_GT(pick.error.size(), reason + std::wcslen(L"Vantorel.lnk:\n")) << "no reason given";
  } else {
    EXPECT_EQ(pick.error, L"");
  }

  // Opened again, the menu shows what is there now.
  const TVisit look = VisitTrayMenu(false);
  ASSERT_TRUE(look.opened);
  const auto after = test::ReadShortcut(Shortcut());
  switch (param.after) {
    case TAfter::kToThisProgram:
      ASSERT_TRUE(after);
      EXPECT_EQ(after->target, program);
      EXPECT_EQ(after->folder, FolderOfPath(program));
      EXPECT_TRUE(look.ticked);
      break;
    case TAfter::kNothing:
      EXPECT_FALSE(test::FileExists(Shortcut()));
      EXPECT_FALSE(look.ticked);
      break;
    case TAfter::kAsBefore:
      EXPECT_EQ(after.has_value(), before.has_value());
      if (after && before) {
        EXPECT_EQ(after->target, before->target);
      }
      EXPECT_EQ(look.ticked, param.ticked);
      break;
  }
  // Windows' mark: never a key where there was none.
  EXPECT_EQ(marks_.Exists(), param.mark != TMark::kNoKey);
  switch (param.markAfter) {
    case TMarkAfter::kAsBefore:
      EXPECT_EQ(marks_.Read(), markBefore);
      break;
    case TMarkAfter::kEnabled:
      EXPECT_EQ(marks_.Read(), kEnabledMark);
      break;
    case TMarkAfter::kGone:
      EXPECT_EQ(marks_.Read(), std::nullopt);
      break;
  }
  // Nothing of the choice goes into the settings file.
  EXPECT_FALSE(test::FileExists(SettingsPath()));
}

const TStartCase kStartCases[] = {
    {"NoShortcut", TBefore::kNothing, false, TAfter::kToThisProgram, false},
    {"ShortcutToThisProgram", TBefore::kToThisProgram, true, TAfter::kNothing, false},
    {"ShortcutInOtherCapitals", TBefore::kToThisProgramInCapitals, true, TAfter::kNothing, false},
    {"ShortcutToAnotherOfTheSameName", TBefore::kToAnotherOfTheSameName, false,
     TAfter::kToThisProgram, false},
    {"FolderInItsPlace", TBefore::kFolderOfThatName, false, TAfter::kAsBefore, true},
    {"ShortcutHeldOpen", TBefore::kToThisProgramHeldOpen, true, TAfter::kAsBefore, true},
    {"NoStartupFolder", TBefore::kNoStartupFolder, false, TAfter::kAsBefore, true},
    // Windows 8 and later: Task Manager or Settings disabled the shortcut, or enabled it
    // again; or has noted nothing about it yet.
    {"DisabledShortcutToThisProgram", TBefore::kToThisProgram, false, TAfter::kToThisProgram, false,
     TMark::kDisabled, TMarkAfter::kEnabled},
    {"DisabledMarkWithoutShortcut", TBefore::kNothing, false, TAfter::kToThisProgram, false,
     TMark::kDisabled, TMarkAfter::kEnabled},
    {"DisabledShortcutToAnother", TBefore::kToAnotherOfTheSameName, false, TAfter::kToThisProgram,
     false, TMark::kDisabled, TMarkAfter::kEnabled},
    {"EnabledShortcutToThisProgram", TBefore::kToThisProgram, true, TAfter::kNothing, false,
     TMark::kEnabled, TMarkAfter::kGone},
    {"DisabledShortcutHeldOpen", TBefore::kToThisProgramHeldOpen, false, TAfter::kAsBefore, true,
     TMark::kDisabled, TMarkAfter::kAsBefore},
    {"EnabledMarkWithoutShortcut", TBefore::kNothing, false, TAfter::kToThisProgram, false,
     TMark::kEnabled, TMarkAfter::kAsBefore},
    {"NoMarkYet", TBefore::kNothing, false, TAfter::kToThisProgram, false, TMark::kNoMark,
     TMarkAfter::kAsBefore},
    {"NoMarkYetShortcutToThisProgram", TBefore::kToThisProgram, true, TAfter::kNothing, false,
     TMark::kNoMark, TMarkAfter::kAsBefore},
};

INSTANTIATE_TEST_SUITE_P(MainWindow, StartWithWindowsCaseTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<TStartCase>& param) {
                           return std::string(param.param.name);
                         });

// The user's own Startup folder, as the system names it.
TEST_F(StartWithWindowsTest, TheShortcutGoesIntoTheUsersStartupFolderAndOutAgain) {
  StartupSeams.Folder = &SystemStartupFolder;
  const std::wstring folder = test::UserStartupFolder();
  ASSERT_NE(folder, L"");
  const std::wstring shortcut = folder + L"\\Vantorel.lnk";
  DeleteFileW(shortcut.c_str());

  const TVisit tick = VisitTrayMenu(true);
  ASSERT_TRUE(tick.opened);
  EXPECT_FALSE(tick.ticked);
  EXPECT_EQ(tick.error, L"");
  const auto placed = test::ReadShortcut(shortcut);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->target, ThisProgram());
  EXPECT_EQ(placed->folder, FolderOfPath(ThisProgram()));

  const TVisit untick = VisitTrayMenu(true);
  EXPECT_TRUE(untick.ticked);
  EXPECT_EQ(untick.error, L"");
  EXPECT_FALSE(test::FileExists(shortcut));
  DeleteFileW(shortcut.c_str());
}

// Sets a registry key's access list for the life of the object: one entry that lets
// everyone read it, and nothing more. The key's own owner may still change it back.
class TReadOnlyKey {
 public:
  explicit TReadOnlyKey(const wchar_t* path) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, WRITE_DAC, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone_)) {
      return;
    }
    const DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(everyone_) - sizeof(DWORD);
    acl_.resize(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    SECURITY_DESCRIPTOR security;
    applied_ = InitializeAcl(acl, aclSize, ACL_REVISION) &&
               AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone_) &&
               InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(&security, TRUE, acl, FALSE) &&
               RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &security) == ERROR_SUCCESS;
  }
  TReadOnlyKey(const TReadOnlyKey&) = delete;
  TReadOnlyKey& operator=(const TReadOnlyKey&) = delete;
  ~TReadOnlyKey() {
    if (key_) {
      // No access list: everyone may do everything again, as before.
      SECURITY_DESCRIPTOR security;
      InitializeSecurityDescriptor(&security, SECURITY_DESCRIPTOR_REVISION);
      SetSecurityDescriptorDacl(&security, TRUE, nullptr, FALSE);
      RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &security);
      RegCloseKey(key_);
    }
    if (everyone_) FreeSid(everyone_);
  }
  bool Applied() const { return applied_; }

 private:
  HKEY key_ = nullptr;
  PSID everyone_ = nullptr;
  std::vector<BYTE> acl_;
  bool applied_ = false;
};

// A disabled mark that this user may not change (an administrator's policy, say): the
// shortcut is placed, the reason is shown, and the tick stays unticked, as Windows will
// not start it.
TEST_F(StartWithWindowsTest, ADisabledMarkThatCannotBeChangedIsShownAsAnError) {
  ASSERT_TRUE(marks_.Write(kDisabledMark));
  const TReadOnlyKey readOnly(marks_.Key());
  ASSERT_TRUE(readOnly.Applied());
  HKEY writable = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, marks_.Key(), 0, KEY_SET_VALUE, &writable),
            ERROR_ACCESS_DENIED);

  const TVisit pick = VisitTrayMenu(true);
  ASSERT_TRUE(pick.opened);
  EXPECT_FALSE(pick.ticked);
  const auto reason = pick.error.find(L"Vantorel.lnk:\n");
  ASSERT_NE(reason, std::wstring::npos) << "no error box";
  EXPECT_GT(pick.error.size(), reason + std::wcslen(L"Vantorel.lnk:\n")) << "no reason given";
  EXPECT_TRUE(test::FileExists(Shortcut()));
  EXPECT_EQ(marks_.Read(), kDisabledMark);
  const TVisit look = VisitTrayMenu(false);
  EXPECT_FALSE(look.ticked);
}

// Windows' own key for the marks, in the test prefix's registry (Wine has none: the
// case makes it as Windows 8 has it, and removes what it made).
TEST_F(StartWithWindowsTest, ADisabledMarkInWindowsOwnKeyIsHeededAndCleared) {
  const std::wstring key = kSystemStartupApprovedKey;
  TStartupMarks windowsMarks(key, key.substr(0, key.rfind(L'\\')));
  std::optional<std::vector<BYTE>> before = windowsMarks.Read();
  StartupSeams.ApprovedKey = kSystemStartupApprovedKey;
  ASSERT_TRUE(test::WriteShortcut(Shortcut(), ThisProgram()));
  ASSERT_TRUE(windowsMarks.Write(kDisabledMark));

  const TVisit tick = VisitTrayMenu(true);
  ASSERT_TRUE(tick.opened);
  EXPECT_FALSE(tick.ticked) << "a disabled shortcut shows ticked";
  EXPECT_EQ(tick.error, L"");
  EXPECT_EQ(windowsMarks.Read(), kEnabledMark);
  const TVisit untick = VisitTrayMenu(true);
  EXPECT_TRUE(untick.ticked);
  EXPECT_FALSE(test::FileExists(Shortcut()));
  EXPECT_EQ(windowsMarks.Read(), std::nullopt);
  if (before) {
    EXPECT_TRUE(windowsMarks.Write(*before));
  }
}

// --- Status bar ----------------------------------------------------------------------

TEST_F(MainWindowTest, TheWorkersTextsReachTheTwoPanels) {
  HWND bar = FindControl(Form(), STATUSCLASSNAMEW, L"");
  ASSERT_NE(bar, nullptr);
  std::thread worker([] {
    PostStatusText(0, "No contact with T-Balancer");
    PostStatusText(1, "Cannot write to VFD");
  });
  worker.join();
  const auto panelText = [bar](int panel) {
    wchar_t text[128] = {};
    SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(text));
    return std::wstring(text);
  };
  ASSERT_TRUE(PumpUntil([&] { return panelText(1) == L"Cannot write to VFD"; }));
  EXPECT_EQ(panelText(0), L"No contact with T-Balancer");
  // The latest text of a panel wins; an empty text clears it.
  PostStatusText(0, "");
  PostStatusText(1, "");
  ASSERT_TRUE(PumpUntil([&] { return panelText(0).empty() && panelText(1).empty(); }));
}

// --- The display window ----------------------------------------------------------------

// A temperature line with the Windows-1252 degree sign.
const std::string kValueLine = std::string("45.5 \xB0") + "C";

// Hands lines over from a thread of its own, as the worker does.
void PostFromAnotherThread(const std::string& line1, const std::string& line2,
                           const std::string& reason) {
  std::thread([&] { PostDisplayMirror(line1, line2, reason); }).join();
}

// The text of a display window's child, as WM_GETTEXT answers.
std::wstring ChildText(HWND window, int id) {
  wchar_t text[64] = {};
  const LRESULT length = SendMessageW(GetDlgItem(window, id), WM_GETTEXT, std::size(text),
                                      reinterpret_cast<LPARAM>(text));
  return std::wstring(text, static_cast<std::size_t>(length));
}

// "Show &display": unticked until the window is shown, made at the first pick; ticked
// while it shows; its close box, Escape and a second pick only hide it.
TEST_F(MainWindowTest, ShowDisplayTogglesTheDisplayWindowTickedWhileItShows) {
  TVisit visit = VisitTrayMenu(false, kShowDisplay1Id);
  ASSERT_TRUE(visit.opened);
  EXPECT_FALSE(visit.ticked);
  EXPECT_EQ(form_->DisplayForm(), nullptr);

  visit = VisitTrayMenu(true, kShowDisplay1Id);
  ASSERT_TRUE(visit.opened);
  EXPECT_EQ(visit.error, L"");
  PumpMessages();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  const HWND display = form_->DisplayForm()->Handle();
  EXPECT_TRUE(IsWindowVisible(display));
  // The main window stays in the tray.
  EXPECT_FALSE(form_->Visible());
  EXPECT_TRUE(VisitTrayMenu(false, kShowDisplay1Id).ticked);

  SendMessageW(display, WM_CLOSE, 0, 0);
  PumpMessages();
  EXPECT_FALSE(IsWindowVisible(display));
  EXPECT_TRUE(IsWindow(display));
  EXPECT_FALSE(Application.Terminated());
  EXPECT_FALSE(VisitTrayMenu(false, kShowDisplay1Id).ticked);

  VisitTrayMenu(true, kShowDisplay1Id);
  PumpMessages();
  EXPECT_EQ(form_->DisplayForm()->Handle(), display);
  EXPECT_TRUE(IsWindowVisible(display));
  VisitTrayMenu(true, kShowDisplay1Id);
  PumpMessages();
  EXPECT_FALSE(IsWindowVisible(display));
  EXPECT_FALSE(Application.Terminated());

  // Escape closes it as its close box does.
  form_->ShowDisplay1Click();
  ASSERT_TRUE(IsWindowVisible(display));
  PressKey(display, VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(display));
  EXPECT_FALSE(Application.Terminated());

  // Minimised, it is still shown (its taskbar button): a pick hides it, and the next
  // brings it up again, not minimised.
  form_->ShowDisplay1Click();
  ShowWindow(display, SW_MINIMIZE);
  PumpMessages();
  EXPECT_TRUE(VisitTrayMenu(false, kShowDisplay1Id).ticked);
  form_->ShowDisplay1Click();
  EXPECT_FALSE(IsWindowVisible(display));
  form_->ShowDisplay1Click();
  PumpMessages();
  EXPECT_TRUE(IsWindowVisible(display));
  EXPECT_FALSE(IsIconic(display));
}

// The rows are the lines' first sixteen Windows-1252 bytes as characters (the degree
// sign, the euro sign), blank cells after a shorter line and for a control byte; the
// reason shows under them. Lines handed over before the window existed show at once.
TEST_F(MainWindowTest, TheDisplayWindowShowsTheLatestLinesCellForCell) {
  PostFromAnotherThread("Digital sensor 14 and more", kValueLine, "");
  form_->ShowDisplay1Click();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  const HWND display = form_->DisplayForm()->Handle();
  EXPECT_EQ(ChildText(display, kDisplayRow1Id), L"Digital sensor 1");
  EXPECT_EQ(ChildText(display, kDisplayRow2Id), L"45.5 \u00B0C         ");
  EXPECT_EQ(ChildText(display, kDisplayReasonId), L"");

  PostFromAnotherThread("\x80 5\x80", "tab\there", "Cannot write to VFD");
  EXPECT_TRUE(
      PumpUntil([&] { return ChildText(display, kDisplayReasonId) == L"Cannot write to VFD"; }));
  EXPECT_EQ(ChildText(display, kDisplayRow1Id), L"\u20AC 5\u20AC            ");
  EXPECT_EQ(ChildText(display, kDisplayRow2Id), L"tab here        ");
  EXPECT_EQ(form_->DisplayForm()->RowText(1), L"tab here        ");

  PostFromAnotherThread("Water in", "", "");
  EXPECT_TRUE(PumpUntil([&] { return ChildText(display, kDisplayReasonId).empty(); }));
  EXPECT_EQ(ChildText(display, kDisplayRow1Id), L"Water in        ");
  EXPECT_EQ(ChildText(display, kDisplayRow2Id), L"                ");
}

// Which of a row's sixteen cells are lit, drawn into a bitmap of its own as the window
// draws the row.
std::vector<bool> LitCells(HWND display, int id) {
  const HWND row = GetDlgItem(display, id);
  RECT client;
  GetClientRect(row, &client);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  item.CtlID = static_cast<UINT>(id);
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = row;
  item.hDC = dc;
  item.rcItem = client;
  SendMessageW(display, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
  std::vector<bool> lit(16, false);
  // At 96 pixels per inch a cell is 14 pixels wide with 2 between cells.
  for (int x = 0; x < client.right; ++x) {
    for (int y = 0; y < client.bottom; ++y) {
      const COLORREF pixel = GetPixel(dc, x, y);
      if (GetGValue(pixel) > 128 && x / 16 < 16) lit[static_cast<std::size_t>(x / 16)] = true;
    }
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return lit;
}

TEST_F(MainWindowTest, TheDisplayWindowLightsTheCellsThatHoldAGlyph) {
  ASSERT_EQ(ScreenPixelsPerInch(), 96);
  PostFromAnotherThread(std::string("ab d\x01") + "f", kValueLine, "");
  form_->ShowDisplay1Click();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  const HWND display = form_->DisplayForm()->Handle();
  std::vector<bool> upper(16, false);
  upper[0] = upper[1] = upper[3] = upper[5] = true;
  EXPECT_EQ(LitCells(display, kDisplayRow1Id), upper);
  std::vector<bool> lower(16, false);
  for (int column : {0, 1, 2, 3, 5, 6}) lower[static_cast<std::size_t>(column)] = true;
  EXPECT_EQ(LitCells(display, kDisplayRow2Id), lower);
}

// While the display is taken down (here for sleep) it is blank, and so are the rows;
// the lines of a worker that is stopping do not reach them.
TEST_F(MainWindowTest, TheDisplayWindowIsBlankWhileTheDisplayIsTakenDown) {
  PostFromAnotherThread("Water in", kValueLine, "");
  form_->ShowDisplay1Click();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  const HWND display = form_->DisplayForm()->Handle();
  ASSERT_EQ(ChildText(display, kDisplayRow1Id), L"Water in        ");
  SendMessageW(Form(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  EXPECT_TRUE(PumpUntil([&] { return ChildText(display, kDisplayRow1Id) == L"                "; }));
  EXPECT_EQ(ChildText(display, kDisplayRow2Id), L"                ");
  PostFromAnotherThread("late", "lines", "");
  PumpMessages();
  EXPECT_EQ(ChildText(display, kDisplayRow1Id), L"                ");
  SendMessageW(Form(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
}

// The worker's passes as the window receives them: status texts and the alarm report
// of each pass, handed over from another thread.
void PostPass(const TAlarmReport& alarm, const std::string& link, const std::string& display) {
  std::thread worker([&] {
    PostAlarmReport(alarm);
    PostStatusText(kDisplayStatusPanel, display);
    PostStatusText(kLinkStatusPanel, link);
  });
  worker.join();
}

// The tip tells the troubles of the latest pass, set only when it changes; an alarm
// raises one notification, and again only after a "0" or for another code; the "0"
// that ends an alarm takes its notification away, once, and no contact does not.
TEST_F(MainWindowTest, ThePassesSetTheTipAndRaiseAndRemoveANotificationOncePerAlarm) {
  using TKind = TAlarmReport::TKind;
  const TAlarmReport noAlarm{TKind::NoAlarm, "", ""};
  const TAlarmReport overheating{TKind::Alarm, "18", "Overheating"};
  // A code the table does not know, its line as the display shows it: the degree
  // sign of Windows-1252 comes through as such.
  const TAlarmReport unknown{TKind::Alarm, "\xB0", "Unknown, #\xB0"};
  // A code with a line feed: a blank in the tip and the notification, as on the display.
  const TAlarmReport lineFeed{TKind::Alarm, "7\nNo c", "Unknown, #7\nNo c"};
  const TAlarmReport noContact{TKind::NoContact, "", ""};
  const std::string kNoContact = "No contact with T-Balancer";
  const std::string kCannotWrite = "Cannot write to VFD";
  struct TStep {
    const char* what;
    TAlarmReport alarm;
    std::string link;
    std::string display;
    const wchar_t* tip;     // the tip told to the shell; null: none told
    const wchar_t* notice;  // the notification raised; null: none
    bool removed;           // the notification taken away
  };
  const TStep steps[] = {
      {"all well", noAlarm, "", "", nullptr, nullptr, false},
      {"an alarm", overheating, "", "", L"Vantorel\nHardware error: Overheating", L"Overheating",
       false},
      {"the alarm stands", overheating, "", "", nullptr, nullptr, false},
      {"and the display fails", overheating, "", kCannotWrite,
       L"Vantorel\nHardware error: Overheating\nCannot write to VFD", nullptr, false},
      {"the link is lost", noContact, kNoContact, kCannotWrite,
       L"Vantorel\nNo contact with T-Balancer\nCannot write to VFD", nullptr, false},
      {"back, the alarm still there", overheating, "", "", L"Vantorel\nHardware error: Overheating",
       nullptr, false},
      {"the alarm ends", noAlarm, "", "", L"Vantorel", nullptr, true},
      {"all well again", noAlarm, "", "", nullptr, nullptr, false},
      {"it comes again", overheating, "", "", L"Vantorel\nHardware error: Overheating",
       L"Overheating", false},
      {"another code", unknown, "", "", L"Vantorel\nHardware error: Unknown, #\u00B0",
       L"Unknown, #\u00B0", false},
      {"a code with a line feed", lineFeed, "", "", L"Vantorel\nHardware error: Unknown, #7 No c",
       L"Unknown, #7 No c", false},
      {"the link is lost again", noContact, kNoContact, "", L"Vantorel\nNo contact with T-Balancer",
       nullptr, false},
      {"back without the alarm", noAlarm, "", "", L"Vantorel", nullptr, true},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    notifyCalls.clear();
    PostPass(step.alarm, step.link, step.display);
    PumpUntil([] { return false; }, 100);
    const std::vector<TNotifyCall> tips = TipChanges();
    const std::vector<TNotifyCall> notices = Notifications();
    if (step.tip) {
      ASSERT_EQ(tips.size(), 1u) << Describe(notifyCalls);
      EXPECT_EQ(tips[0].tip, step.tip);
    } else {
      EXPECT_TRUE(tips.empty()) << "the tip was told again without a change";
    }
    if (step.notice) {
      ASSERT_EQ(notices.size(), 1u) << Describe(notifyCalls);
      EXPECT_EQ(notices[0].infoTitle, L"Hardware error:");
      EXPECT_EQ(notices[0].info, step.notice);
      EXPECT_EQ(notices[0].infoFlags & NIIF_ICON_MASK, static_cast<DWORD>(NIIF_WARNING));
    } else {
      EXPECT_TRUE(notices.empty()) << Describe(notifyCalls);
    }
    EXPECT_EQ(Removals().size(), step.removed ? 1u : 0u) << Describe(notifyCalls);
  }
  EXPECT_EQ(form_->TrayIcon1.Tip(), L"Vantorel");
}

// A display call that does not come back (the library waits for its control program,
// say) is seen from outside the worker, which is the one stuck: after five seconds the
// tip, panel 1 and the display window say that the display cannot be written, the rows
// staying as they were, until the call returns; then what the passes said stands
// again. Prints how long each took.
TEST_F(MainWindowTest, ADisplayCallThatHangsIsToldUntilItReturns) {
  constexpr DWORD kNoticeTimeoutMs = 15000;
  constexpr DWORD kStillStuckMs = 1500;
  HWND bar = FindControl(Form(), STATUSCLASSNAMEW, L"");
  ASSERT_NE(bar, nullptr);
  const auto panel1 = [bar] {
    wchar_t text[128] = {};
    SendMessageW(bar, SB_GETTEXTW, kDisplayStatusPanel, reinterpret_cast<LPARAM>(text));
    return std::wstring(text);
  };
  const auto reason = [this] { return form_->DisplayForm()->ReasonText(); };
  const auto tip = [this] { return form_->TrayIcon1.Tip(); };
  PostPass({TAlarmReport::TKind::NoAlarm, "", ""}, "", "");
  PostFromAnotherThread("Water in", kValueLine, "");
  form_->ShowDisplay1Click();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return form_->DisplayForm()->RowText(0) == L"Water in        "; }));
  EXPECT_EQ(tip(), L"Vantorel");

  // The worker's write, as the worker makes it, hangs.
  writeEnteredAt = 0;
  writesHang = true;
  std::thread worker([] { VfdLibrary.SetText("Water in", kValueLine); });
  ASSERT_TRUE(test::WaitUntil([] { return writeEnteredAt != 0; }, kWorkerEndTimeoutMs));
  const bool told =
      PumpUntil([&] { return tip() == L"Vantorel\nCannot write to VFD"; }, kNoticeTimeoutMs);
  const ULONGLONG toldAt = GetTickCount64();
  EXPECT_TRUE(told);
  EXPECT_EQ(panel1(), L"Cannot write to VFD");
  EXPECT_EQ(reason(), L"Cannot write to VFD");
  EXPECT_EQ(form_->DisplayForm()->RowText(0), L"Water in        ");
  // It stays while the call hangs.
  PumpUntil([] { return false; }, kStillStuckMs);
  EXPECT_EQ(tip(), L"Vantorel\nCannot write to VFD");

  writesHang = false;
  const ULONGLONG returnedAt = GetTickCount64();
  worker.join();
  EXPECT_TRUE(PumpUntil([&] { return tip() == L"Vantorel"; }, kNoticeTimeoutMs));
  const ULONGLONG clearedAt = GetTickCount64();
  EXPECT_EQ(panel1(), L"");
  EXPECT_EQ(reason(), L"");
  std::printf(
      "[ figure ] a display call hung: told %llu ms after it began, cleared %llu ms "
      "after it returned\n",
      toldAt - writeEnteredAt.load(), clearedAt - returnedAt);
}

// Once the display is taken down (a close, a suspend), the passes' reports no longer
// reach the tray: neither a tip nor a notification of a worker that is going.
TEST_F(MainWindowTest, NoReportReachesTheTrayOnceTheStatusTextsAreShutOut) {
  StatusMailbox().Close();
  notifyCalls.clear();
  PostPass({TAlarmReport::TKind::Alarm, "18", "Overheating"}, "", "");
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(notifyCalls.empty());
}

// The whole way, with the fan-controller stand-in and a running worker: the server's
// alarm code changes, the poll reads it, the worker's pass shows it and reports it,
// and the window sets the tip and raises the notification, and takes it away when the
// code is "0" again. The server's scenario is
// replaced while it runs (it reads it again within 200 ms); losing the server is
// "no contact", which raises nothing and ends no alarm. Prints the delays.
TEST_F(MainWindowTest, TheStandInServersAlarmReachesTheTrayThroughTheWorker) {
  constexpr DWORD kContactTimeoutMs = 30000;
  constexpr DWORD kReachTimeoutMs = 15000;
  constexpr DWORD kStandingMs = 5000;
  constexpr DWORD kScenarioReadMs = 500;
  const std::string base = test::ReadFileBytes(test::BinFolder() + L"tbannav.ini");
  const std::size_t alarmAt = base.find("alarm=0");
  ASSERT_NE(alarmAt, std::string::npos);
  const std::wstring scenarioPath = standIn_->Scenario();
  const auto replaceScenario = [&](const std::string& text) {
    const std::wstring next = scenarioPath + L".next";
    ASSERT_TRUE(test::WriteFileBytes(next, text));
    ASSERT_TRUE(MoveFileExW(next.c_str(), scenarioPath.c_str(), MOVEFILE_REPLACE_EXISTING));
  };
  const auto withAlarm = [&](const std::string& code) {
    return base.substr(0, alarmAt) + "alarm=" + code + base.substr(alarmAt + 7);
  };
  struct TScenarioRestored {
    std::function<void()> restore;
    ~TScenarioRestored() { restore(); }
  } restored{[&] { replaceScenario(""); }};
  const auto tip = [this] { return form_->TrayIcon1.Tip(); };
  const auto notices = [] { return Notifications(); };

  // The worker starts once the poll has read the scenario's values.
  replaceScenario(withAlarm("0"));
  ASSERT_TRUE(PumpUntil(
      [] { return SharedState.Connected && SharedState.ItemValues.Read(kAlarmSlot) == "0"; },
      kContactTimeoutMs));
  SharedState.ShowSplash = false;
  std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
  ASSERT_NE(worker, nullptr);
  worker->Resume();
  PumpUntil([] { return false; }, kStandingMs / 2);
  EXPECT_EQ(tip(), L"Vantorel");
  EXPECT_TRUE(notices().empty());

  // Raised: within a poll and a pass of the change.
  const auto raise = [&](std::size_t count) {
    const DWORD changed = GetTickCount();
    replaceScenario(withAlarm("18"));
    if (!PumpUntil([&] { return notices().size() == count; }, kReachTimeoutMs)) return;
    const TNotifyCall notice = notices().back();
    EXPECT_EQ(notice.infoTitle, L"Hardware error:");
    EXPECT_EQ(notice.info, L"Overheating");
    std::printf("alarm code changed on the server to the notification: %lu ms\n",
                static_cast<unsigned long>(notice.ms - changed));
  };
  raise(1);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(tip(), L"Vantorel\nHardware error: Overheating");
  // Standing through several passes: nothing more, the tip told once.
  PumpUntil([] { return false; }, kStandingMs);
  EXPECT_EQ(notices().size(), 1u);
  EXPECT_EQ(TipChanges().size(), 1u);

  // Cleared, then raised again.
  replaceScenario(withAlarm("0"));
  EXPECT_TRUE(PumpUntil([&] { return tip() == L"Vantorel"; }, kReachTimeoutMs));
  EXPECT_TRUE(PumpUntil([] { return Removals().size() == 1; }, kReachTimeoutMs));
  raise(2);
  ASSERT_EQ(notices().size(), 2u);

  // The server goes away, and the one that the start command brings refuses every
  // conversation: no contact, told in the tip. Then it answers again, with the alarm
  // still standing, which raises nothing new.
  replaceScenario(withAlarm("18") + test::kRefusingScenario);
  Sleep(kScenarioReadMs);
  const DWORD lost = GetTickCount();
  for (DWORD server : standIn_->Listening()) test::KillProcessById(server);
  ASSERT_TRUE(
      PumpUntil([&] { return tip().find(L"No contact with T-Balancer") != std::wstring::npos; },
                kReachTimeoutMs));
  std::printf("server lost to the tooltip's change: %lu ms\n",
              static_cast<unsigned long>(TipChanges().back().ms - lost));
  EXPECT_EQ(tip(), L"Vantorel\nNo contact with T-Balancer");
  replaceScenario(withAlarm("18"));
  EXPECT_TRUE(PumpUntil([&] { return tip() == L"Vantorel\nHardware error: Overheating"; },
                        kContactTimeoutMs));
  PumpUntil([] { return false; }, kStandingMs / 2);
  EXPECT_EQ(notices().size(), 2u);
  // Neither the lost server nor its return ended the alarm.
  EXPECT_EQ(Removals().size(), 1u);
}

}  // namespace
}  // namespace vantorel
