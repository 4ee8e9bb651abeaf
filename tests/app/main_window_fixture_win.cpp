/*
 * Puts the main window under test with fakes in place of the display library, the shell's tray
 * calls, the foreground and flash calls and the message filter. SetUp empties the records,
 * installs the fakes and only then creates the windows, so calls made during creation are caught
 * too. A test then posts keys or tray events, pumps messages, and reads either the controls or the
 * recorded calls through the query functions here. The records are globals shared by all tests;
 * the one for the display library has a lock, the others have none.
 */
#include "tests/app/main_window_fixture_win.h"

#include <commctrl.h>

#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>

#include "core/display_mirror_win.h"
#include "core/shared_state.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library.h"

namespace vantorel::main_window_test {

// --- Fakes ---------------------------------------------------------------------------

namespace {
std::mutex callsLock;
std::vector<std::string> shutdownCalls;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> guard(callsLock);
  shutdownCalls.push_back(call);
}
}  // namespace

DWORD uiThreadId = 0;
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
// While one of these is true, a matching call of FakeSetText polls it each millisecond and does
// not return. They are atomic so that a test can release a write held on another thread.
std::atomic<bool> blankHangs{false};
std::atomic<bool> writesHang{false};
// Set before the wait in FakeSetText, so a test can tell that a write with text has begun while it
// still hangs.
std::atomic<ULONGLONG> writeEnteredAt{0};
unsigned char FakeSetText(const char* upper, const char* lower) {
  const bool blank = *upper == '\0' && *lower == '\0';
  if (!blank) writeEnteredAt = GetTickCount64();
  while ((blank ? blankHangs : writesHang).load()) Sleep(1);
  // Recorded only after the wait: a write that hangs is missing from ShutdownCalls() until it is
  // released.
  Record(std::string("SetText '") + upper + "' '" + lower + "'");
  return 1;
}
void FakeUninit() { Record("Uninit"); }
const std::vector<std::string> kShutdownCalls{"SetText '' ''", "Uninit"};

std::set<std::pair<HWND, UINT>> shellIcons;
// How many of the next NIM_ADD calls fail. An add of an icon already present fails too, but uses
// none of these up.
int refuseAdds = 0;
// A NIM_SETVERSION above this is refused, which plays an older shell.
UINT newestVersion = NOTIFYICON_VERSION_4;
std::vector<TNotifyCall> notifyCalls;

BOOL WINAPI FakeNotifyIcon(DWORD message, PNOTIFYICONDATAW data) {
  // Fields beyond the size given are not the caller's: the shell does not read them.
  const bool hasInfo = data->cbSize >= NOTIFYICONDATAW_V2_SIZE;
  // Recorded before the outcome is decided, so refused calls count as well.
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
      // Looked up before the erase, so this tells whether there was an icon to delete.
      return present;
    default:
      return present;
  }
}
// A null window counts the calls of every window.
int NotifyCount(DWORD message, HWND window) {
  int count = 0;
  for (const TNotifyCall& call : notifyCalls) {
    count += call.message == message && (!window || call.window == window) ? 1 : 0;
  }
  return count;
}
std::vector<TNotifyCall> Modifies(UINT flag) {
  std::vector<TNotifyCall> found;
  for (const TNotifyCall& call : notifyCalls) {
    if (call.message == NIM_MODIFY && (call.flags & flag)) found.push_back(call);
  }
  return found;
}
std::vector<TNotifyCall> TipChanges() {
  // A call that sets tip and notification together is left out here; Notifications() finds it.
  std::vector<TNotifyCall> found;
  for (const TNotifyCall& call : Modifies(NIF_TIP)) {
    if (!(call.flags & NIF_INFO)) found.push_back(call);
  }
  return found;
}
std::vector<TNotifyCall> Notifications(bool removals) {
  std::vector<TNotifyCall> found;
  for (const TNotifyCall& call : Modifies(NIF_INFO)) {
    // NIF_INFO with an empty text takes a notification away, so the empty text tells removals from
    // showings.
    if (call.info.empty() == removals) found.push_back(call);
  }
  return found;
}
std::vector<TNotifyCall> Removals() { return Notifications(true); }

std::string Describe(const std::vector<TNotifyCall>& calls) {
  // Indexed by the message's value, NIM_ADD being 0 and NIM_SETVERSION 4, so the order must stay.
  // Larger values print as "?".
  static const char* const kMessages[] = {"NIM_ADD", "NIM_MODIFY", "NIM_DELETE", "NIM_SETFOCUS",
                                          "NIM_SETVERSION"};
  std::string text;
  for (const TNotifyCall& call : calls) {
    std::wstring tip;
    for (wchar_t character : call.tip) {
      // A line break in a tip is written out as \n, which keeps each call on one line.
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

std::vector<HWND> foregroundAsked;
std::vector<FLASHWINFO> flashes;
namespace {
bool refuseForeground = false;
BOOL WINAPI FakeSetForeground(HWND window) {
  foregroundAsked.push_back(window);
  // Unless refused, the real call is made as well, so focus and activation behave as usual.
  return refuseForeground ? FALSE : SetForegroundWindow(window);
}
BOOL WINAPI FakeFlash(PFLASHWINFO flash) {
  flashes.push_back(*flash);
  return TRUE;
}
}  // namespace
// Also empties both records, so call it before the action whose requests are to be checked.
void PretendForeground(bool refused) {
  refuseForeground = refused;
  foregroundAsked.clear();
  flashes.clear();
  TTrayIcon::Seams.SetForeground = &FakeSetForeground;
  TTrayIcon::Seams.Flash = &FakeFlash;
}

// Version 4 packs the anchor into wParam and the event with the icon's id into lParam. Earlier
// versions carry the id in wParam and the event alone in lParam, so the anchor is dropped.
void PostTrayEvent(HWND tray, UINT version, UINT event, POINT anchor) {
  if (version == NOTIFYICON_VERSION_4) {
    PostMessageW(tray, kTrayCallbackMessage, MAKEWPARAM(anchor.x, anchor.y),
                 MAKELPARAM(event, kTrayIconId));
  } else {
    PostMessageW(tray, kTrayCallbackMessage, kTrayIconId, event);
  }
}

std::set<std::pair<HWND, UINT>> allowedMessages;
namespace {
BOOL WINAPI FakeFilterEx(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT) {
  if (action == MSGFLT_ALLOW) allowedMessages.insert({window, message});
  return TRUE;
}
TChangeWindowMessageFilterEx FakeFindFilterEx() { return &FakeFilterEx; }
// With no older function to find, only the per-window filter is on offer, and its calls land in
// allowedMessages.
TChangeWindowMessageFilter FakeFindNoFilter() { return nullptr; }
}  // namespace

// --- Windows and messages ------------------------------------------------------------

bool SameText(const std::wstring& left, const std::wstring& right) {
  return left.size() == right.size() && _wcsicmp(left.c_str(), right.c_str()) == 0;
}

HWND FindControl(HWND parent, const std::wstring& className, const std::wstring& caption) {
  for (HWND child : test::ChildWindows(parent)) {
    if (SameText(test::ClassNameOf(child), className) && test::TextOf(child) == caption) {
      return child;
    }
  }
  return nullptr;
}

// Boxes are numbered down each column in turn: box 10 is past the 8 digital sensors, leaving 2,
// hence "Analog sensor 2". Box 21 runs past all four columns and gives null.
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

HWND OwnTopLevelWindow(const std::wstring& className, HWND owner) {
  for (HWND window : test::TopLevelWindows(GetCurrentProcessId())) {
    if (!SameText(test::ClassNameOf(window), className)) continue;
    if (owner && GetWindow(window, GW_OWNER) != owner) continue;
    return window;
  }
  return nullptr;
}

std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND child : test::ChildWindows(box)) {
    if (SameText(test::ClassNameOf(child), L"Static")) text += test::TextOf(child);
  }
  return text;
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  return test::PumpUntil(condition, timeoutMs, kSettleWakeMs);
}

void PressKey(HWND control, UINT key) {
  // Posted, not sent, so that the keys pass through the message loop, where Tab and the other
  // dialog keys are handled.
  PostMessageW(control, WM_KEYDOWN, key, 1);
  // Repeat count 1, with the top two bits saying that the key was down and is now released.
  PostMessageW(control, WM_KEYUP, key, 0xC0000001);
  PumpMessages();
}
// Two literals, because C is a hex digit and "\xB0C" would be read as one escape.
const std::string kValueLine = std::string("45.5 \xB0") + "C";

// Hands lines over from a thread of its own, as the worker does.
void PostFromAnotherThread(const std::string& line1, const std::string& line2,
                           const std::string& reason) {
  // The join keeps the captured references valid and means the lines are handed over on return,
  // though no message has been pumped yet.
  std::thread([&] { PostDisplayMirror(line1, line2, reason); }).join();
}

// --- Fixture ---------------------------------------------------------------------------

void MainWindowTest::SetUpTestSuite() {
  standInFolder_ = std::make_unique<test::TTempFolder>();
  standIn_ = std::make_unique<test::TTbannavCase>(*standInFolder_, "");
  standIn_->ApplyToThisProcess();
}

void MainWindowTest::TearDownTestSuite() {
  // The case was built on the folder, so it goes first.
  standIn_.reset();
  standInFolder_.reset();
}

void MainWindowTest::SetUp() {
  ResetProgram();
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
  // No settings of an earlier case: every case starts from the defaults.
  RemoveSettingsFile();
  CreateWindows();
}

// The hang flags are cleared only after CloseWindows, so a held write stays held while the windows
// close, and before ReleaseDisplay, so that it can finish by then.
void MainWindowTest::TearDown() {
  CloseWindows();
  blankHangs = false;
  writesHang = false;
  test::ReleaseDisplay();
  RemoveSettingsFile();
}

HWND MainWindowTest::OnlyControlOfClass(const wchar_t* className) const {
  for (HWND child : test::ChildWindows(Form())) {
    if (SameText(test::ClassNameOf(child), className)) return child;
  }
  return nullptr;
}

void MainWindowTest::TrayMouse(UINT mouseMessage) const {
  // Uses the version the icon has settled on, so the event is packed the way the icon will unpack
  // it.
  PostTrayEvent(TrayWindow(), form_->TrayIcon1.Version(), mouseMessage);
  PumpMessages();
}

bool MainWindowTest::RestoreFromTray(UINT doubleClick) const {
  TrayMouse(doubleClick);
  return PumpUntil([&] { return form_->Visible(); });
}

// An open menu runs its own message loop inside TrayMouse and keeps this thread there, so a second
// thread plays the user: it waits for the menu, sends the keys and answers an error box if one
// follows.
MainWindowTest::TVisit MainWindowTest::VisitTrayMenu(bool pick, UINT item) {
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
    // Read before any key goes out, since picking the item may change its tick.
    visit.ticked = (GetMenuState(items, item, MF_BYCOMMAND) & MF_CHECKED) != 0;
    if (pick) {
      // For the third item downs is 3: the first press selects item one, the third selects the
      // wanted one, and Return picks it.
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
            // Closes the box, whose own loop would otherwise keep TrayMouse from returning. Its
            // text has to be read first.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return true;
          }
          return handled.load();
        },
        kMenuTimeoutMs);
  });
  TrayMouse(WM_RBUTTONUP);
  // Set before the join: with no error box, this is what ends the thread's second wait early.
  // After the join the visit can be read without a lock.
  handled = true;
  user.join();
  return visit;
}

std::vector<bool> MainWindowTest::BoxStates() const {
  std::vector<bool> states;
  // Box N lands at index N - 1, the same order as Flags(), so the two vectors can be compared
  // directly.
  for (int box = 1; box <= kBoxCount; ++box) states.push_back(form_->CheckBoxChecked(box));
  return states;
}

std::vector<bool> MainWindowTest::Flags() const {
  std::vector<bool> flags;
  for (const auto& flag : SharedState.DisplayItem) flags.push_back(flag.load());
  return flags;
}

HWND MainWindowTest::UpDown() const { return OnlyControlOfClass(UPDOWN_CLASSW); }

}  // namespace vantorel::main_window_test
