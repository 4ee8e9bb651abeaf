// The input that Windows' DDEML dispatches while a synchronous exchange waits. Its wait
// takes each message from the queue, offers it to the thread's message filter with
// MSGF_DDEMGR and dispatches it unless the filter handled it (Microsoft KB Q89828);
// Wine's dispatches nothing. Inside the link's seams these tests do what Windows' wait
// does with input queued there, through CallMsgFilter, and look at what reaches the
// windows: the dialog keys work inside the call, and what would start one of Windows'
// own modal loops (move, system menu, context menu) or open a web site starts nothing
// there and reaches its window once after the call, in the order it came. Then: what the
// user asks for inside a request ends the pass after that request. The main, About and
// display windows run in this process against the fan-controller stand-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/display_window_win.h"
#include "app/startup_shortcut_win.h"
#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tests/app/dde_call_inside_win.h"
#include "tests/app/in_process_fixture_win.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vfd/vfd_library.h"

namespace vantorel::test {
namespace {

// Generous bounds that show a hang, not a speed.
constexpr DWORD kEffectTimeoutMs = 5000;
// How long a case looks for a second effect after the first.
constexpr DWORD kSecondLookMs = 400;
// How long a menu stays open before the test closes it, as the user would.
constexpr DWORD kMenuOpenMs = 100;
// A move loop or a mouse capture that lasts this long waits for a button-up that
// never comes: the test ends it and counts it as stuck.
constexpr DWORD kStuckMs = 1500;
// How late each request of the pass answers in the pass-length cases.
constexpr DWORD kLateRequestMs = 60;
// The request inside which the input comes: the alarm, temp(0), then this one.
constexpr int kInsideRequest = 3;
constexpr int kAllRequests = kNamedSlotCount;
constexpr wchar_t kMenuClass[] = L"#32768";
constexpr wchar_t kBoxClass[] = L"#32770";
// The taskbar's request for a window's system menu (a right-click on its button).
constexpr UINT kPopupSystemMenu = 0x0313;
// A key message's lParam: repeat count 1, and the bits of Alt and of a release.
constexpr LPARAM kRepeatOnce = 1;
constexpr LPARAM kAltBit = LPARAM{1} << 29;
constexpr LPARAM kReleaseBits = static_cast<LPARAM>(0xC0000000UL);
// A point well inside a small control's client area.
constexpr POINT kInsideControl{4, 4};

std::string Scenario() {
  std::string text = "[items]\nalarm=0\n";
  for (int i = 0; i < kSensorCount; ++i) text += "temp(" + std::to_string(i) + ")=40\n";
  return text;
}

// --- What reaches the windows ------------------------------------------------------

// True while the seam runs, that is inside the DDE call.
std::atomic<bool> insideCall{false};

struct TDelivery {
  HWND window;
  UINT message;
  WPARAM wParam;
  bool inside;
  LONGLONG time;
};
std::vector<TDelivery> deliveries;  // user-interface thread only

LRESULT CALLBACK RecordDelivery(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
  deliveries.push_back({window, message, wParam, insideCall.load(), Now()});
  return DefSubclassProc(window, message, wParam, lParam);
}

constexpr UINT_PTR kRecorderId = 0x4454;

int Count(HWND window, UINT message, bool inside) {
  return static_cast<int>(std::count_if(deliveries.begin(), deliveries.end(), [&](const auto& d) {
    return d.window == window && d.message == message && d.inside == inside;
  }));
}

int CountAfter(HWND window, UINT message) { return Count(window, message, false); }

// Every move or menu loop that began inside the call, on any recorded window.
int LoopsInside() {
  return static_cast<int>(std::count_if(deliveries.begin(), deliveries.end(), [](const auto& d) {
    return d.inside && (d.message == WM_ENTERSIZEMOVE || d.message == WM_ENTERMENULOOP);
  }));
}

// When `message` first reached `window` after the call; 0 if it did not.
LONGLONG FirstAfter(HWND window, UINT message) {
  for (const TDelivery& d : deliveries) {
    if (!d.inside && d.window == window && d.message == message) return d.time;
  }
  return 0;
}

// What Windows' DDEML does with the thread's queue while a synchronous transaction
// waits: every message offered to the message filter, dispatched unless the filter
// handled it, and none translated.
void DdemlWait() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    if (!CallMsgFilterW(&message, MSGF_DDEMGR)) DispatchMessageW(&message);
  }
}

void Pump(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

// --- The user, from another thread ----------------------------------------------------

// Does what a user does with what opens on the user-interface thread, which sits in
// its loop meanwhile: closes a menu after a look (counting the menus that opened inside
// the DDE call and after it), closes a box, and About when asked to; and ends a move
// loop or a mouse capture that waits for a button-up that already came, counting it
// as stuck.
class TUser {
 public:
  TUser(DWORD uiThread, HWND about) : uiThread_(uiThread), about_(about) {}
  int Stuck() const { return stuck_; }
  int MenusInside() const { return menusInside_; }
  int MenusAfter() const { return menusAfter_; }
  // The menus that opened after the DDE call, in the order they opened (null where no
  // popup showed).
  std::vector<HMENU> MenusOpenedAfter() {
    const std::lock_guard<std::mutex> guard(lock_);
    return menusOpenedAfter_;
  }
  int MenusClosed() const { return menusClosed_; }
  int Boxes() const { return boxes_; }
  void ResetCounts() {
    stuck_ = 0;
    menusInside_ = 0;
    menusAfter_ = 0;
    menusClosed_ = 0;
    boxes_ = 0;
    const std::lock_guard<std::mutex> guard(lock_);
    menusOpenedAfter_.clear();
  }
  // How long a menu stays open before the user closes it.
  void SetMenuOpenMs(DWORD ms) { menuOpenMs_ = ms; }
  void SetClosesAbout(bool closes) { closesAbout_ = closes; }

 private:
  void Step() {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    const bool known = GetGUIThreadInfo(uiThread_, &info) != FALSE;
    const ULONGLONG now = GetTickCount64();
    const bool menu = known && (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) != 0;
    const bool hold = known && !menu && ((info.flags & GUI_INMOVESIZE) || info.hwndCapture);
    if (menu && menuSince_ == 0) NoteMenu();
    if (menu) NotePopup();
    menuSince_ = menu ? (menuSince_ ? menuSince_ : now) : 0;
    holdSince_ = hold ? (holdSince_ ? holdSince_ : now) : 0;
    if (menu && now - menuSince_ >= menuOpenMs_ && now - lastEscape_ >= menuOpenMs_) {
      PostMessageW(info.hwndCapture ? info.hwndCapture : info.hwndMenuOwner, WM_KEYDOWN, VK_ESCAPE,
                   kRepeatOnce);
      ++menusClosed_;
      lastEscape_ = now;
    }
    if (hold && now - holdSince_ >= kStuckMs) {
      ++stuck_;
      HWND capture = info.hwndCapture;
      PostMessageW(capture, WM_KEYDOWN, VK_ESCAPE, kRepeatOnce);
      PostMessageW(capture, WM_LBUTTONUP, 0, 0);
      PostMessageW(capture, WM_RBUTTONUP, 0, 0);
      holdSince_ = 0;
    }
    if (closesAbout_ && IsWindowVisible(about_)) PostMessageW(about_, WM_CLOSE, 0, 0);
    HWND box = VisibleOwnWindow(kBoxClass);
    if (box && box != lastBox_) ++boxes_;
    lastBox_ = box;
    if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
  }

  void NoteMenu() {
    noting_ = !insideCall;
    if (!noting_) {
      ++menusInside_;
      return;
    }
    const std::lock_guard<std::mutex> guard(lock_);
    menusOpenedAfter_.push_back(nullptr);
    ++menusAfter_;
  }

  // Which menu the popup that the loop shows holds (it may show a little later).
  void NotePopup() {
    if (!noting_) return;
    HWND popup = VisibleOwnWindow(kMenuClass);
    DWORD_PTR menu = 0;
    if (!popup ||
        !SendMessageTimeoutW(popup, MN_GETHMENU, 0, 0, SMTO_ABORTIFHUNG, kMenuOpenMs, &menu)) {
      return;
    }
    const std::lock_guard<std::mutex> guard(lock_);
    if (!menusOpenedAfter_.empty() && !menusOpenedAfter_.back()) {
      menusOpenedAfter_.back() = reinterpret_cast<HMENU>(menu);
    }
  }

  DWORD uiThread_;
  HWND about_;
  std::mutex lock_;
  std::vector<HMENU> menusOpenedAfter_;
  bool noting_ = false;
  std::atomic<int> stuck_{0};
  std::atomic<int> menusInside_{0};
  std::atomic<int> menusAfter_{0};
  std::atomic<int> menusClosed_{0};
  std::atomic<int> boxes_{0};
  std::atomic<DWORD> menuOpenMs_{kMenuOpenMs};
  std::atomic<bool> closesAbout_{false};
  // The user's thread's only.
  ULONGLONG menuSince_ = 0;
  ULONGLONG holdSince_ = 0;
  ULONGLONG lastEscape_ = 0;
  HWND lastBox_ = nullptr;
  // Last: it starts looking once everything above is set.
  TStepThread thread_{[this] { Step(); }};
};

// Keys and buttons held down in the thread's keyboard state for a scope, as the input
// that a case stands for would find them.
class TKeysDown {
 public:
  explicit TKeysDown(const std::vector<int>& keys) {
    GetKeyboardState(saved_);
    BYTE state[256];
    std::copy(std::begin(saved_), std::end(saved_), std::begin(state));
    for (int key : keys) state[key] = 0x80;
    SetKeyboardState(state);
  }
  TKeysDown(const TKeysDown&) = delete;
  TKeysDown& operator=(const TKeysDown&) = delete;
  ~TKeysDown() { SetKeyboardState(saved_); }

 private:
  BYTE saved_[256];
};

// --- Input as the system queues it -----------------------------------------------------

LPARAM KeyData(WPARAM key, bool alt, bool release) {
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC));
  return kRepeatOnce | (scan << 16) | (alt ? kAltBit : 0) | (release ? kReleaseBits : 0);
}

void PostKey(HWND window, UINT message, WPARAM key, bool alt = false) {
  const bool release = message == WM_KEYUP || message == WM_SYSKEYUP;
  PostMessageW(window, message, key, KeyData(key, alt, release));
}

void PostChar(HWND window, UINT message, wchar_t character, bool alt) {
  PostMessageW(window, message, character, KeyData(VkKeyScanW(character) & 0xFF, alt, false));
}

// A client-area mouse message at `client`; the cursor is put where the click is, since
// Windows' loops read the message's position.
void PostClientMouse(HWND window, UINT message, POINT client) {
  POINT screen = client;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  const WPARAM keys = message == WM_LBUTTONDOWN   ? MK_LBUTTON
                      : message == WM_RBUTTONDOWN ? MK_RBUTTON
                                                  : 0;
  PostMessageW(window, message, keys, MAKELPARAM(client.x, client.y));
}

void PostNonClientMouse(HWND window, UINT message, int hitTest, POINT screen) {
  SetCursorPos(screen.x, screen.y);
  PostMessageW(window, message, static_cast<WPARAM>(hitTest), MAKELPARAM(screen.x, screen.y));
}

POINT TitleBarPoint(HWND window) {
  TITLEBARINFO bar{};
  bar.cbSize = sizeof(bar);
  GetTitleBarInfo(window, &bar);
  return {(bar.rcTitleBar.left + bar.rcTitleBar.right) / 2,
          (bar.rcTitleBar.top + bar.rcTitleBar.bottom) / 2};
}

// The window's icon, at the title bar's left end.
POINT IconPoint(HWND window) {
  TITLEBARINFO bar{};
  bar.cbSize = sizeof(bar);
  GetTitleBarInfo(window, &bar);
  RECT frame;
  GetWindowRect(window, &frame);
  return {(frame.left + bar.rcTitleBar.left) / 2 + 1,
          (bar.rcTitleBar.top + bar.rcTitleBar.bottom) / 2};
}

class DdeInputTest : public test::InProcessWindowsTest {
 public:
  HWND Box(int box) const { return form_->Control(ControlIndex(L"CheckBox1") + box - 1); }
  HWND Edit3() const { return form_->Control(ControlIndex(L"Edit3")); }
  HWND About() const { return about_->Handle(); }
  HWND AboutButton() const { return about_->Control(L"Button1"); }
  HWND AboutLink() const { return about_->Control(L"Label2"); }
  HWND Display() const { return form_->DisplayForm() ? form_->DisplayForm()->Handle() : nullptr; }
  TUser& User() { return *user_; }
  int SitesOpened() const { return static_cast<int>(test::RecordedStarts(record_).size()); }

  // Brings up the window active, with the focus on `focus`.
  void Activate(HWND window, HWND focus) {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    SetFocus(focus ? focus : window);
    Pump(10);
  }

  // When the case posted the input that it holds up longest.
  LONGLONG heldSince = 0;
  // The sites opened before the case.
  int sitesBefore = 0;

 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartBesideServer(tbannav_, server_));
    form_->ShowDisplay1Click();
    ASSERT_NE(Display(), nullptr);
    ShowWindow(Display(), SW_HIDE);
    ASSERT_TRUE(browser_.Installed());

    for (HWND window : {Form(), Edit3(), Box(1), Box(2), Box(3), About(), AboutButton(),
                        AboutLink(), Display(), TrayWindow()}) {
      SetWindowSubclass(window, &RecordDelivery, kRecorderId, 0);
      recorded_.push_back(window);
    }
    user_ = std::make_unique<TUser>(GetCurrentThreadId(), About());
    deliveries.clear();
  }

  void TearDown() override {
    ClearDdeSeams();
    user_.reset();
    for (HWND window : recorded_) RemoveWindowSubclass(window, &RecordDelivery, kRecorderId);
    InProcessWindowsTest::TearDown();
  }

  // Runs the exchange of `call` with `inside` once inside its seam (the request: the
  // kInsideRequest-th of the pass), with insideCall set meanwhile. Each request takes
  // `lateMs` more, as a late answer does. The number of requests the pass made.
  int RunInside(const TCall& call, const std::function<void()>& inside, DWORD lateMs = 0) {
    const auto chosen = [](const std::string&, int request) { return request == kInsideRequest; };
    return test::RunInside(Form(), call, chosen, inside, insideCall, lateMs).requests;
  }

  test::TScopedSeams<TStartupSeams> startupSeams_{StartupSeams};
  test::TTempFolder folder_;
  test::TTbannavCase tbannav_{folder_, Scenario()};
  std::wstring record_ = folder_.File(L"sites.txt");
  test::TBrowserStandIn browser_{record_};
  test::TChildProcess server_;
  std::unique_ptr<TUser> user_;
  std::vector<HWND> recorded_;
};

// --- Each kind of input ------------------------------------------------------------------

// Given: the filter hands it to its form inside the call (a dialog key), or DDEML
// dispatches it there, and it does its work at once. Held: it does nothing inside the
// call and reaches its window once afterwards.
enum class TOutcome { Given, Held };

struct TInputCase {
  const char* name;
  TOutcome outcome;
  // Down in the keyboard state while the case runs, as the input found them.
  std::vector<int> keysDown;
  // Before the call: which window is up, where the focus is, which keys are down.
  std::function<void(DdeInputTest&)> prepare;
  // Inside the call: queues the input (or sends it, as the shell does).
  std::function<void(DdeInputTest&)> deliver;
  // How often the input has done its work so far.
  std::function<int(DdeInputTest&)> effect;
  // Held input: the window and the message by which it reaches the window.
  std::function<HWND(DdeInputTest&)> target;
  UINT message;
  // How long it waited for its window is measured.
  bool measured;
};

int Entered(HWND window, UINT loopMessage) { return CountAfter(window, loopMessage); }

// A button pressed and let go on the title bar, with the button down in the keyboard
// state as when the press was taken from the queue: the move loop that it begins waits
// for the button-up.
TInputCase TitleBarPress(const char* name, std::function<HWND(DdeInputTest&)> window) {
  return {name,
          TOutcome::Held,
          {VK_LBUTTON},
          [window](DdeInputTest& t) { t.Activate(window(t), nullptr); },
          [window](DdeInputTest& t) {
            const POINT point = TitleBarPoint(window(t));
            t.heldSince = Now();
            PostNonClientMouse(window(t), WM_NCLBUTTONDOWN, HTCAPTION, point);
            PostNonClientMouse(window(t), WM_NCLBUTTONUP, HTCAPTION, point);
          },
          [window](DdeInputTest& t) { return Entered(window(t), WM_EXITSIZEMOVE); },
          window,
          WM_NCLBUTTONDOWN,
          true};
}

HWND FormOf(DdeInputTest& t) { return t.Form(); }
HWND AboutOf(DdeInputTest& t) { return t.About(); }
HWND DisplayOf(DdeInputTest& t) { return t.Display(); }
HWND Box1Of(DdeInputTest& t) { return t.Box(1); }
HWND Edit3Of(DdeInputTest& t) { return t.Edit3(); }

const TInputCase kInputCases[] = {
    // The dialog keys.
    {"Tab",
     TOutcome::Given,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) {
       PostKey(t.Box(1), WM_KEYDOWN, VK_TAB);
       PostKey(t.Box(1), WM_KEYUP, VK_TAB);
     },
     [](DdeInputTest& t) { return GetFocus() == t.Box(2) ? 1 : 0; },
     nullptr,
     0,
     false},
    {"Shift+Tab",
     TOutcome::Given,
     {VK_SHIFT},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(2)); },
     [](DdeInputTest& t) { PostKey(t.Box(2), WM_KEYDOWN, VK_TAB); },
     [](DdeInputTest& t) { return GetFocus() == t.Box(1) ? 1 : 0; },
     nullptr,
     0,
     false},
    {"Alt+G, the mnemonic of \"&Go to tray\"",
     TOutcome::Given,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) { PostChar(t.Box(1), WM_SYSCHAR, L'g', true); },
     [](DdeInputTest& t) { return IsWindowVisible(t.Form()) ? 0 : 1; },
     nullptr,
     0,
     false},
    {"Enter on About's close button",
     TOutcome::Given,
     {},
     [](DdeInputTest& t) { t.Activate(t.About(), t.AboutButton()); },
     [](DdeInputTest& t) { PostKey(t.AboutButton(), WM_KEYDOWN, VK_RETURN); },
     [](DdeInputTest& t) { return IsWindowVisible(t.About()) ? 0 : 1; },
     nullptr,
     0,
     false},
    {"Escape on the display window",
     TOutcome::Given,
     {},
     [](DdeInputTest& t) { t.Activate(t.Display(), nullptr); },
     [](DdeInputTest& t) { PostKey(t.Display(), WM_KEYDOWN, VK_ESCAPE); },
     [](DdeInputTest& t) { return IsWindowVisible(t.Display()) ? 0 : 1; },
     nullptr,
     0,
     false},
    // A click that starts no loop of Windows' own: DDEML dispatches it.
    {"a click on a check box",
     TOutcome::Given,
     {},
     [](DdeInputTest& t) {
       t.Activate(t.Form(), t.Box(1));
       t.Main().SetCheckBoxChecked(3, true);
     },
     [](DdeInputTest& t) {
       PostClientMouse(t.Box(3), WM_LBUTTONDOWN, kInsideControl);
       PostClientMouse(t.Box(3), WM_LBUTTONUP, kInsideControl);
     },
     [](DdeInputTest& t) { return t.Main().CheckBoxChecked(3) ? 0 : 1; },
     nullptr,
     0,
     false},
    // What starts a modal loop of Windows' own.
    TitleBarPress("a press on the main window's title bar", &FormOf),
    TitleBarPress("a press on About's title bar", &AboutOf),
    TitleBarPress("a press on the display window's title bar", &DisplayOf),
    {"a click on the window's icon",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) {
       const POINT icon = IconPoint(t.Form());
       PostNonClientMouse(t.Form(), WM_NCLBUTTONDOWN, HTSYSMENU, icon);
       PostNonClientMouse(t.Form(), WM_NCLBUTTONUP, HTSYSMENU, icon);
     },
     [](DdeInputTest& t) { return t.User().MenusAfter(); },
     &FormOf,
     WM_NCLBUTTONDOWN,
     false},
    {"a right-click on the title bar",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) {
       const POINT point = TitleBarPoint(t.Form());
       PostNonClientMouse(t.Form(), WM_NCRBUTTONDOWN, HTCAPTION, point);
       PostNonClientMouse(t.Form(), WM_NCRBUTTONUP, HTCAPTION, point);
     },
     [](DdeInputTest& t) { return t.User().MenusAfter(); },
     &FormOf,
     WM_NCRBUTTONDOWN,
     false},
    {"a right-click on the delay box",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) {
       PostClientMouse(t.Edit3(), WM_RBUTTONDOWN, kInsideControl);
       PostClientMouse(t.Edit3(), WM_RBUTTONUP, kInsideControl);
     },
     [](DdeInputTest& t) { return t.User().MenusAfter(); },
     &Edit3Of,
     WM_RBUTTONUP,
     false},
    {"Shift+F10 in the delay box",
     TOutcome::Held,
     {VK_SHIFT},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Edit3()); },
     [](DdeInputTest& t) { PostKey(t.Edit3(), WM_SYSKEYDOWN, VK_F10); },
     [](DdeInputTest& t) { return t.User().MenusAfter(); },
     &Edit3Of,
     WM_SYSKEYDOWN,
     false},
    {"Alt pressed and let go",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) {
       PostKey(t.Box(1), WM_SYSKEYDOWN, VK_MENU, true);
       PostKey(t.Box(1), WM_SYSKEYUP, VK_MENU);
     },
     [](DdeInputTest& t) { return t.User().MenusAfter(); },
     &Box1Of,
     WM_SYSKEYUP,
     false},
    {"Alt+Space",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) { PostChar(t.Box(1), WM_SYSCHAR, L' ', true); },
     [](DdeInputTest& t) { return t.User().MenusAfter(); },
     &Box1Of,
     WM_SYSCHAR,
     false},
    {"F10",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) {
       PostKey(t.Box(1), WM_SYSKEYDOWN, VK_F10);
       PostKey(t.Box(1), WM_SYSKEYUP, VK_F10);
     },
     [](DdeInputTest& t) { return t.User().MenusAfter(); },
     &Box1Of,
     WM_SYSKEYDOWN,
     false},
    {"Alt+F4 in About",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.About(), t.AboutButton()); },
     [](DdeInputTest& t) { PostKey(t.AboutButton(), WM_SYSKEYDOWN, VK_F4, true); },
     [](DdeInputTest& t) { return IsWindowVisible(t.About()) ? 0 : 1; },
     [](DdeInputTest& t) { return t.AboutButton(); },
     WM_SYSKEYDOWN,
     false},
    {"the taskbar button's system menu",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) {
       const POINT point = TitleBarPoint(t.Form());
       SendMessageW(t.Form(), kPopupSystemMenu, 0, MAKELPARAM(point.x, point.y));
     },
     [](DdeInputTest& t) { return t.User().MenusAfter(); },
     nullptr,
     0,
     false},
    {"a click on a link in About",
     TOutcome::Held,
     {},
     [](DdeInputTest& t) { t.Activate(t.About(), t.AboutButton()); },
     [](DdeInputTest& t) {
       PostClientMouse(t.AboutLink(), WM_LBUTTONDOWN, kInsideControl);
       PostClientMouse(t.AboutLink(), WM_LBUTTONUP, kInsideControl);
     },
     [](DdeInputTest& t) { return t.SitesOpened() - t.sitesBefore; },
     [](DdeInputTest& t) { return t.AboutLink(); },
     WM_LBUTTONDOWN,
     false},
};

TEST_F(DdeInputTest, TheDialogKeysWorkInsideADdeCallAndWhatStartsAModalLoopRunsOnceAfterIt) {
  double longestTitleBarWait = 0;
  for (const TCall& call : kCalls) {
    for (const TInputCase& input : kInputCases) {
      SCOPED_TRACE(std::string(input.name) + " inside " + call.name);
      TKeysDown keys(input.keysDown);
      input.prepare(*this);
      deliveries.clear();
      User().ResetCounts();
      heldSince = 0;
      sitesBefore = SitesOpened();
      int inside = -1;
      RunInside(call, [&] {
        input.deliver(*this);
        DdemlWait();
        inside = input.effect(*this);
      });
      EXPECT_EQ(LoopsInside() + User().MenusInside(), 0)
          << "a loop of Windows' own ran inside the DDE call";
      if (input.outcome == TOutcome::Given) {
        EXPECT_EQ(inside, 1) << "it did nothing inside the DDE call";
      } else {
        EXPECT_EQ(inside, 0) << "it did its work inside the DDE call";
        EXPECT_TRUE(PumpUntil([&] { return input.effect(*this) > 0; }, kEffectTimeoutMs))
            << "it never did its work";
      }
      Pump(kSecondLookMs);
      EXPECT_EQ(input.effect(*this), 1) << "not once";
      if (input.target) {
        HWND target = input.target(*this);
        EXPECT_EQ(Count(target, input.message, true), 0) << "it reached its window inside";
        EXPECT_EQ(CountAfter(target, input.message), 1) << "it reached its window not once";
      }
      EXPECT_EQ(User().Stuck(), 0) << "a loop waited for a button-up that had come";
      if (input.measured && heldSince != 0) {
        const LONGLONG reached = FirstAfter(input.target(*this), WM_NCLBUTTONDOWN);
        if (reached != 0) {
          const double waited = Milliseconds(heldSince, reached);
          longestTitleBarWait = std::max(longestTitleBarWait, waited);
          std::printf("%s inside %s: held %.1f ms\n", input.name, call.name, waited);
        }
      }
      EXPECT_FALSE(Deferral.Waiting());
    }
  }
  std::printf("a title-bar press waited at most %.1f ms for its window\n", longestTitleBarWait);
}

// Behind held input all input waits, and what was held reaches its windows in the order
// it came, each message once, before what was asked for after it: a press on the title
// bar, Tab, a right-click on the delay box, then one on the tray icon (the shell's
// report, which the deferral carries), all in one DDE call.
TEST_F(DdeInputTest, HeldInputAndTheInputBehindItReachTheirWindowsInOrderEachOnce) {
  for (const TCall& call : kCalls) {
    SCOPED_TRACE(call.name);
    Activate(Form(), Box(1));
    deliveries.clear();
    User().ResetCounts();
    HWND focusInside = nullptr;
    RunInside(call, [&] {
      const POINT bar = TitleBarPoint(Form());
      PostNonClientMouse(Form(), WM_NCLBUTTONDOWN, HTCAPTION, bar);
      PostNonClientMouse(Form(), WM_NCLBUTTONUP, HTCAPTION, bar);
      PostKey(Box(1), WM_KEYDOWN, VK_TAB);
      PostKey(Box(1), WM_KEYUP, VK_TAB);
      PostClientMouse(Edit3(), WM_RBUTTONDOWN, kInsideControl);
      PostClientMouse(Edit3(), WM_RBUTTONUP, kInsideControl);
      DdemlWait();
      focusInside = GetFocus();
      TrayMouse(*this, WM_RBUTTONUP);
    });
    EXPECT_EQ(focusInside, Box(1)) << "the Tab behind the held press moved the focus inside";
    EXPECT_TRUE(PumpUntil([&] { return User().MenusAfter() > 1; }, kEffectTimeoutMs));
    Pump(kSecondLookMs);
    // The delay box's own menu, then the tray menu.
    const std::vector<HMENU> menus = User().MenusOpenedAfter();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_NE(menus[0], nullptr);
    EXPECT_NE(menus[0], Main().PopupMenu1.Handle()) << "the tray menu came first";
    EXPECT_EQ(menus[1], Main().PopupMenu1.Handle());
    const struct {
      HWND window;
      UINT message;
    } inOrder[] = {{Form(), WM_NCLBUTTONDOWN}, {Box(2), WM_SETFOCUS}, {Edit3(), WM_RBUTTONUP}};
    LONGLONG previous = 0;
    for (const auto& step : inOrder) {
      EXPECT_EQ(Count(step.window, step.message, true), 0);
      EXPECT_EQ(CountAfter(step.window, step.message), 1);
      const LONGLONG at = FirstAfter(step.window, step.message);
      EXPECT_GT(at, previous) << "out of order";
      previous = at;
    }
    EXPECT_EQ(LoopsInside() + User().MenusInside(), 0);
  }
}

// A thread timer's work, inside whatever loop dispatches it.
std::function<void()> timerWork;
void CALLBACK RunTimerWork(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (timerWork) timerWork();
}

// A pass that runs inside one of Windows' own loops (the system menu that the taskbar
// opened while nothing else ran; its loop dispatches the timers): the key that the user
// meant for the menu, met inside the pass's DDE call, waits for the call and reaches the
// menu, which closes with it. DDEML's dispatch would hand it to the menu's window,
// which does nothing with it.
TEST_F(DdeInputTest, InputForAMenuOpenAroundAPassWaitsForTheDdeCallAndReachesTheMenu) {
  constexpr UINT kSoonMs = 50;
  User().SetMenuOpenMs(kStuckMs);
  for (const TCall& call : kCalls) {
    if (call.closeOfTheLink) continue;
    SCOPED_TRACE(call.name);
    Activate(Form(), Box(1));
    User().ResetCounts();
    bool menuOpenInside = false;
    bool ran = false;
    timerWork = [&] {
      ran = true;
      RunInside(call, [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(GetCurrentThreadId(), &info);
        PostKey(info.hwndCapture ? info.hwndCapture : Form(), WM_KEYDOWN, VK_ESCAPE);
        DdemlWait();
        GetGUIThreadInfo(GetCurrentThreadId(), &info);
        menuOpenInside = (info.flags & GUI_INMENUMODE) != 0;
      });
    };
    SetTimer(nullptr, 0, kSoonMs, &RunTimerWork);
    const POINT bar = TitleBarPoint(Form());
    // Idle: the menu opens at once, and this returns when it has closed.
    SendMessageW(Form(), kPopupSystemMenu, 0, MAKELPARAM(bar.x, bar.y));
    timerWork = nullptr;
    EXPECT_TRUE(ran) << "no pass ran inside the menu";
    EXPECT_TRUE(menuOpenInside) << "the menu closed inside the DDE call";
    EXPECT_EQ(User().MenusClosed(), 0) << "the user's key never reached the menu";
  }
}

// --- A pass cut short by what the user asked for ---------------------------------------

constexpr TCall kThirdRequest = kCalls[0];

struct TAction {
  const char* name;
  std::function<void(DdeInputTest&)> prepare;
  std::function<void(DdeInputTest&)> ask;  // inside the DDE call
  std::function<bool(DdeInputTest&)> ran;
};

const TAction kActions[] = {
    {"a double-click on the tray icon", [](DdeInputTest& t) { ShowWindow(t.Form(), SW_HIDE); },
     [](DdeInputTest& t) { TrayMouse(t, WM_LBUTTONDBLCLK); },
     [](DdeInputTest& t) { return IsWindowVisible(t.Form()) != FALSE; }},
    {"a right-click on the tray icon", [](DdeInputTest&) {},
     [](DdeInputTest& t) { TrayMouse(t, WM_RBUTTONUP); },
     [](DdeInputTest& t) { return t.User().MenusAfter() > 0; }},
    {"\"&About\"", [](DdeInputTest& t) { t.User().SetClosesAbout(true); },
     [](DdeInputTest& t) { t.Main().Button2Click(); },
     [](DdeInputTest& t) { return CountAfter(t.About(), WM_SHOWWINDOW) > 0; }},
    {"the close box", [](DdeInputTest&) {},
     [](DdeInputTest& t) { SendMessageW(t.Form(), WM_CLOSE, 0, 0); },
     [](DdeInputTest&) { return Application.Terminated(); }},
    {"\"Start with Windows\" that fails",
     [](DdeInputTest&) {
       StartupSeams.Folder = [](bool, std::wstring* error) {
         if (error) *error = L"no Startup folder";
         return std::wstring();
       };
     },
     [](DdeInputTest& t) { t.Main().PopupMenu1.Click(kStartWithWindows1Id); },
     [](DdeInputTest& t) { return t.User().Boxes() > 0; }},
    {"an error box", [](DdeInputTest&) {},
     [](DdeInputTest&) { Application.ShowException(L"Something went wrong"); },
     [](DdeInputTest& t) { return t.User().Boxes() > 0; }},
    {"a press on the title bar", [](DdeInputTest& t) { t.Activate(t.Form(), t.Box(1)); },
     [](DdeInputTest& t) {
       const POINT bar = TitleBarPoint(t.Form());
       PostNonClientMouse(t.Form(), WM_NCLBUTTONDOWN, HTCAPTION, bar);
       PostNonClientMouse(t.Form(), WM_NCLBUTTONUP, HTCAPTION, bar);
       DdemlWait();
     },
     [](DdeInputTest& t) { return CountAfter(t.Form(), WM_EXITSIZEMOVE) > 0; }},
};

class PassCutShortTest : public DdeInputTest, public ::testing::WithParamInterface<int> {};

// Asked for inside the third of the pass's late requests, it runs once that request has
// returned: the pass asks nothing more, and the next one asks every item again.
TEST_P(PassCutShortTest, WhatIsAskedInsideTheThirdRequestRunsWhenItReturns) {
  const TAction& action = kActions[GetParam()];
  action.prepare(*this);
  deliveries.clear();
  User().ResetCounts();
  LONGLONG asked = 0;
  const int requests = RunInside(
      kThirdRequest,
      [&] {
        action.ask(*this);
        asked = Now();
      },
      kLateRequestMs);
  const LONGLONG passEnded = Now();
  EXPECT_EQ(requests, kInsideRequest) << "the pass went on";
  EXPECT_FALSE(action.ran(*this)) << "it ran inside the pass";
  EXPECT_TRUE(SharedState.Connected) << "the alarm answered first";
  EXPECT_TRUE(PumpUntil([&] { return action.ran(*this); }, kEffectTimeoutMs)) << "it never ran";
  const double waited = Milliseconds(asked, Now());
  std::printf(
      "%s, asked inside request %d of %d (%lu ms late each): ran %.1f ms later, the pass "
      "ended %.1f ms after it was asked; the rest of the pass would have taken %lu ms "
      "more\n",
      action.name, kInsideRequest, kAllRequests, kLateRequestMs, waited,
      Milliseconds(asked, passEnded), (kAllRequests - kInsideRequest) * kLateRequestMs);
  Pump(kSecondLookMs);
  EXPECT_FALSE(Deferral.Waiting());
  if (Application.Terminated()) return;
  // The next pass, as the poll timer runs it, asks all the items.
  int next = 0;
  DdeLink().WhileRequesting = [&](const std::string&) { ++next; };
  SendMessageW(Form(), WM_TIMER, kPollTimerId, 0);
  ClearDdeSeams();
  EXPECT_EQ(next, kAllRequests);
}

std::string ActionName(const ::testing::TestParamInfo<int>& info) {
  std::string name;
  for (const char* c = kActions[info.param].name; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Actions, PassCutShortTest,
                         ::testing::Range(0, static_cast<int>(std::size(kActions))), ActionName);

// A pass cut short by what the user asked for learnt nothing about the contact unless
// the alarm had answered: the verdict stays as the alarm's last answer gave it.
TEST_F(DdeInputTest, APassCutShortKeepsTheVerdictOfTheAlarmsLastAnswer) {
  const struct {
    const char* name;
    TCall call;
    bool before;
    bool after;
    int requests;
  } cases[] = {
      {"inside the connect, after contact", kCalls[1], true, true, 0},
      {"inside the connect, after none", kCalls[1], false, false, 0},
      {"inside the disconnect that begins the pass, after contact", kCalls[2], true, true, 0},
      {"inside the third request, after none: the alarm has answered", kThirdRequest, false, true,
       kInsideRequest},
  };
  for (const auto& verdict : cases) {
    SCOPED_TRACE(verdict.name);
    ShowWindow(Form(), SW_HIDE);
    SharedState.Connected = verdict.before;
    const int requests = RunInside(verdict.call, [&] { TrayMouse(*this, WM_LBUTTONDBLCLK); });
    EXPECT_EQ(requests, verdict.requests);
    EXPECT_EQ(SharedState.Connected.load(), verdict.after);
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(Form()) != FALSE; }, kEffectTimeoutMs));
  }
}

}  // namespace
}  // namespace vantorel::test
