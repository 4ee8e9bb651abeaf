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
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/single_instance_win.h"
#include "app/startup_shortcut_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "settings/settings.h"
#include "tbalancer/poll.h"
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
// A case may make the blank hang, as a library whose control program is busy.
std::atomic<bool> blankHangs{false};
unsigned char FakeSetText(const char* upper, const char* lower) {
  while (blankHangs && *upper == '\0' && *lower == '\0') Sleep(1);
  Record(std::string("SetText '") + upper + "' '" + lower + "'");
  return 1;
}
void FakeUninit() { Record("Uninit"); }
const std::vector<std::string> kShutdownCalls{"SetText '' ''", "Uninit"};

// The notification area: every call the tray icon makes, on the window's thread, and
// the icons it holds. Like the shell, it refuses to add an icon it already has and to
// modify or delete one it does not; while refuseAdds is above 0 it is busy (at logon)
// and refuses that many adds.
std::set<std::pair<HWND, UINT>> shellIcons;
int refuseAdds = 0;
struct TNotifyCall {
  DWORD message;
  DWORD size;
  HWND window;
  UINT id;
  UINT flags;
  UINT callbackMessage;
  HICON icon;
  std::wstring tip;
};
std::vector<TNotifyCall> notifyCalls;

BOOL WINAPI FakeNotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
  notifyCalls.push_back({message, data->cbSize, data->hWnd, data->uID, data->uFlags,
                         data->uCallbackMessage, data->hIcon, data->szTip});
  const std::pair<HWND, UINT> icon{data->hWnd, data->uID};
  const bool present = shellIcons.count(icon) > 0;
  switch (message) {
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

// The message filter of an elevated program: which messages each window lets in from
// processes of lower integrity, as the Windows 7 function is asked.
std::set<std::pair<HWND, UINT>> allowedMessages;
BOOL WINAPI FakeFilterEx(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT) {
  if (action == MSGFLT_ALLOW) allowedMessages.insert({window, message});
  return TRUE;
}
FARPROC FakeFindMessageFilter(const char* name) {
  if (std::string(name) != "ChangeWindowMessageFilterEx") return nullptr;
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeFilterEx));
}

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
    uiThreadId = GetCurrentThreadId();
    ClearShutdownCalls();
    notifyCalls.clear();
    shellIcons.clear();
    refuseAdds = 0;
    VfdLibrary.Bind({&FakeInit, &FakeIsInited, &FakeSetText, &FakeUninit});
    TTrayIcon::ShellNotifyIcon = &FakeNotifyIcon;
    allowedMessages.clear();
    savedFindMessageFilter_ = FindMessageFilterFunction;
    FindMessageFilterFunction = &FakeFindMessageFilter;
    // No case may end this process.
    savedForceEnd_ = TForm1::ForceEnd;
    TForm1::ForceEnd = [] { ADD_FAILURE() << "the process would have been ended"; };
    // A worker that never runs: no display calls and no status texts of its own.
    TForm1::StartWorker = [](TWorkerStart) { return TWorkThread::Create(true); };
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
    TTrayIcon::ShellNotifyIcon = &Shell_NotifyIconW;
    TTrayIcon::TickCount = &GetTickCount;
    FindMessageFilterFunction = savedFindMessageFilter_;
    TForm1::StartWorker = [](TWorkerStart start) { return TWorkThread::Create(false, start); };
    TForm1::ForceEnd = savedForceEnd_;
    blankHangs = false;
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
    PostMessageW(TrayWindow(), kTrayCallbackMessage, kTrayIconId, mouseMessage);
    PumpMessages();
  }
  bool RestoreFromTray(UINT doubleClick = WM_LBUTTONDBLCLK) const {
    TrayMouse(doubleClick);
    return PumpUntil([&] { return form_->Visible(); });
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

  std::function<void()> savedForceEnd_;
  TFindUser32Function savedFindMessageFilter_ = nullptr;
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
  ASSERT_EQ(notifyCalls.size(), 1u);
  const TNotifyCall& add = notifyCalls[0];
  EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(add.window, TrayWindow());
  EXPECT_EQ(add.window, form_->TrayIcon1.Handle());
  EXPECT_EQ(add.flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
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
  // The menu: the check item "Start with &Windows", a separator, "&Close".
  HMENU menu = form_->PopupMenu1.Handle();
  ASSERT_EQ(GetMenuItemCount(menu), 3);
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
  EXPECT_EQ(itemAt(0), std::make_tuple(static_cast<UINT>(MFT_STRING), kStartWithWindows1Id,
                                       std::wstring(L"Start with &Windows")));
  EXPECT_EQ(std::get<0>(itemAt(1)), static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(itemAt(2),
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
  struct TSeamsRestored {
    ~TSeamsRestored() {
      TTrayIcon::SystemIsVistaOrLater = &WindowsVistaOrLater;
      TTrayIcon::ShellNotifyIcon = &Shell_NotifyIconW;
    }
  } restored;
  TTrayIcon::SystemIsVistaOrLater = &PretendedSystem;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.system);
    pretendVistaOrLater = c.vistaOrLater;
    {
      // Recorded: add, modify, delete.
      notifyCalls.clear();
      shellIcons.clear();
      refuseAdds = 0;
      TTrayIcon::ShellNotifyIcon = &FakeNotifyIcon;
      TTrayIcon tray;
      ASSERT_TRUE(tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      ASSERT_TRUE(tray.Show(L"Vantorel 2", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      tray.Hide();
      ASSERT_EQ(notifyCalls.size(), 3u);
      EXPECT_EQ(notifyCalls[0].message, static_cast<DWORD>(NIM_ADD));
      EXPECT_EQ(notifyCalls[1].message, static_cast<DWORD>(NIM_MODIFY));
      EXPECT_EQ(notifyCalls[2].message, static_cast<DWORD>(NIM_DELETE));
      for (const TNotifyCall& call : notifyCalls) EXPECT_EQ(call.size, c.size);
    }
    {
      // The real shell.
      TTrayIcon::ShellNotifyIcon = &Shell_NotifyIconW;
      TTrayIcon tray;
      EXPECT_TRUE(tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      EXPECT_TRUE(tray.Visible());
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
  SendMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(shellIcons.size(), 1u);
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
  TTrayIcon::TickCount = &FakeTickCount;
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
  PostMessageW(TrayWindow(), kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP);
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
  TForm1::ForceEnd = [&iconsAtTheForcedEnd] {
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
  TForm1::ForceEnd = [&] {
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

// The texts of a message box.
std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND child : test::ChildWindows(box)) {
    if (SameText(test::ClassNameOf(child), L"Static")) text += test::TextOf(child);
  }
  return text;
}

// The tray menu's "Start with &Windows" against a Startup folder of the case's own.
class StartWithWindowsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    const std::wstring folder = StartupPath();
    StartupFolder = [folder](bool, std::wstring*) { return folder; };
  }
  void TearDown() override {
    StartupFolder = &SystemStartupFolder;
    MainWindowTest::TearDown();
  }

  std::wstring StartupPath() const { return FolderOfPath(startup_.Path()); }
  std::wstring Shortcut() const { return startup_.File(kStartupShortcutName); }

  // What the user sees and does: the menu opened by a release of the right button
  // over the icon, the item's tick while it is open, and then the item picked with
  // the keys, or the menu closed. An error box that the pick brings up is read and
  // closed.
  struct TVisit {
    bool opened = false;
    bool ticked = false;
    std::wstring error;
  };
  TVisit VisitTrayMenu(bool pick) {
    TVisit visit;
    std::atomic<bool> handled{false};
    HMENU items = form_->PopupMenu1.Handle();
    std::thread user([&visit, &handled, items, pick] {
      HWND menu = nullptr;
      const auto menuOpen = [&] {
        menu = OwnTopLevelWindow(L"#32768");
        return menu && IsWindowVisible(menu);
      };
      if (!test::WaitUntil(menuOpen, kMenuTimeoutMs)) return;
      visit.opened = true;
      visit.ticked = (GetMenuState(items, kStartWithWindows1Id, MF_BYCOMMAND) & MF_CHECKED) != 0;
      if (pick) {
        // Down from no selection selects the first item.
        PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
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

  test::TTempFolder startup_;
  test::TTempFolder elsewhere_;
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

struct TStartCase {
  const char* name;
  TBefore before;
  bool ticked;
  TAfter after;
  bool error;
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
      StartupFolder = [missing](bool, std::wstring*) { return missing; };
      break;
    }
  }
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
};

INSTANTIATE_TEST_SUITE_P(MainWindow, StartWithWindowsCaseTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<TStartCase>& param) {
                           return std::string(param.param.name);
                         });

// The user's own Startup folder, as the system names it.
TEST_F(StartWithWindowsTest, TheShortcutGoesIntoTheUsersStartupFolderAndOutAgain) {
  StartupFolder = &SystemStartupFolder;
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

}  // namespace
}  // namespace vantorel
