// No window, menu or box opens inside a DDE exchange. On Windows DDEML's synchronous
// request, connect and disconnect dispatch the thread's messages while they wait (Wine's
// do not): every event that opens something is delivered there through the link's
// seams, and what it opens must show only after the exchange has returned, within a few
// milliseconds, once. While the About window, the tray menu or an error box is open the
// poll goes on. The main window and the About window run in this process against the
// fan-controller stand-in.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/single_instance_win.h"
#include "app/startup_shortcut_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "settings/settings.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library.h"

namespace vantorel {
namespace {

constexpr DWORD kServerStartTimeoutMs = 20000;
constexpr DWORD kWorkerEndTimeoutMs = 5000;
// Generous bounds that show a hang, not a speed.
constexpr DWORD kOpenTimeoutMs = 5000;
constexpr DWORD kValueTimeoutMs = 15000;
// How long a case looks for a second opening after the first one has closed.
constexpr DWORD kSecondLookMs = 400;
constexpr wchar_t kServerWindowClass[] = L"TbannavStandInServer";
constexpr char kInsideItem[] = "temp(3)";
constexpr wchar_t kErrorText[] = L"Something went wrong";

unsigned char FakeInit(int, int) { return 1; }
unsigned char FakeIsInited() { return 1; }
unsigned char FakeSetText(const char*, const char*) { return 1; }
void FakeUninit() {}
BOOL WINAPI FakeNotifyIcon(DWORD, PNOTIFYICONDATAW) { return TRUE; }

std::string Scenario(int temp0) {
  std::string text = "[items]\nalarm=0\ntemp(0)=" + std::to_string(temp0) + "\n";
  for (int i = 1; i < kSensorCount; ++i) text += "temp(" + std::to_string(i) + ")=40\n";
  return text;
}

double Milliseconds(LONGLONG from, LONGLONG to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

HWND VisibleOwnWindow(const wchar_t* className) {
  for (HWND window : test::TopLevelWindows(GetCurrentProcessId())) {
    if (test::ClassNameOf(window) == className && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// This thread's messages, handled as the message loop handles them, until `condition`
// holds or the time is up; wakes at once for a posted message.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() >= end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      if (Application.IsFormMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

// What an event opens, as seen from another thread, and how the user closes it there.
struct TOpened {
  std::function<HWND()> find;  // the open window, or null
  std::function<void(HWND)> dismiss;
};

// Watches for the window from its own thread (the user-interface thread sits in the
// window's modal loop while it is open): counts each opening, notes whether the UI
// thread was inside the DDE exchange then and when it was seen, and closes it.
class TWatcher {
 public:
  TWatcher(TOpened opened, const std::atomic<bool>& inside)
      : opened_(std::move(opened)), inside_(inside), thread_([this] { Watch(); }) {}
  TWatcher(const TWatcher&) = delete;
  TWatcher& operator=(const TWatcher&) = delete;
  ~TWatcher() {
    stop_ = true;
    thread_.join();
  }
  int Openings() const { return openings_; }
  int OpeningsInside() const { return openingsInside_; }
  LONGLONG FirstSeen() const { return firstSeen_; }

 private:
  void Watch() {
    bool open = false;
    while (!stop_) {
      HWND window = opened_.find();
      if (window && !open) {
        if (openings_ == 0) firstSeen_ = Now();
        ++openings_;
        if (inside_) ++openingsInside_;
      }
      open = window != nullptr;
      if (window) opened_.dismiss(window);
      Sleep(1);
    }
  }

  TOpened opened_;
  const std::atomic<bool>& inside_;
  std::atomic<bool> stop_{false};
  std::atomic<int> openings_{0};
  std::atomic<int> openingsInside_{0};
  std::atomic<LONGLONG> firstSeen_{0};
  std::thread thread_;
};

// The kinds of DDE call, by the seam that stands for Windows' dispatch inside them.
enum class TSeam { Request, Connect, Disconnect };
struct TCall {
  const char* name;
  TSeam seam;
  bool closeOfTheLink;  // the disconnect of the link's close, outside a pass
};
constexpr TCall kCalls[] = {
    {"a request of a pass", TSeam::Request, false},
    {"the connect of a pass", TSeam::Connect, false},
    {"the disconnect that begins a pass", TSeam::Disconnect, false},
    {"the disconnect of the link's close", TSeam::Disconnect, true},
};

class DeferralTest : public ::testing::Test {
 public:
  HWND Form() const { return form_->Handle(); }
  HWND TrayWindow() const {
    for (HWND window : test::TopLevelWindows(GetCurrentProcessId())) {
      if (test::ClassNameOf(window) == L"Vantorel.TrayIcon") return window;
    }
    return nullptr;
  }
  HWND AboutWindow() const { return about_->Handle(); }
  HWND AboutButton() const {
    for (HWND child : test::ChildWindows(Form())) {
      if (test::TextOf(child) == L"&About") return child;
    }
    return nullptr;
  }
  TForm1& Main() { return *form_; }

 protected:
  void SetUp() override {
    Application = TApplication();
    Application.Initialize();
    SharedState.Reset();
    StatusMailbox().Reopen();
    VfdLibrary.Bind({&FakeInit, &FakeIsInited, &FakeSetText, &FakeUninit});
    TTrayIcon::Seams.ShellNotifyIcon = &FakeNotifyIcon;
    // A worker that never runs: nothing of the display matters here.
    TForm1::Seams.StartWorker = [](TWorkerStart) { return TWorkThread::Create(true); };
    tbannav_.ApplyToThisProcess();
    DeleteFileW(SettingsPath().c_str());

    ASSERT_TRUE(test::WriteFileBytes(tbannav_.Scenario(), Scenario(80)));
    test::TProcessOptions options;
    options.program = test::BinFolder() + L"tbannav.exe";
    ASSERT_TRUE(server_.Start(options));
    ASSERT_NE(test::WaitForWindow(server_.Id(), kServerWindowClass, kServerStartTimeoutMs),
              nullptr);

    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    ASSERT_TRUE(form_->Create());
    about_ = std::make_unique<TForm3>();
    Form3 = about_.get();
    ASSERT_TRUE(about_->Create(form_->Handle()));
    ASSERT_TRUE(SharedState.Connected);
  }

  void TearDown() override {
    ClearSeams();
    if (auto worker = SharedState.WorkThread.lock()) {
      SharedState.ShowSplash = false;
      worker->Terminate();
      worker->Resume();
      worker->WaitFor(kWorkerEndTimeoutMs);
    }
    Form3 = nullptr;
    about_.reset();
    Form1 = nullptr;
    form_.reset();
    // A termination request of this case must not end the next case's loops.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    test::WaitUntil([] { return !VfdLibrary.TakeDownRunning(); }, kWorkerEndTimeoutMs);
    VfdLibrary.Bind({});
    DeleteFileW(SettingsPath().c_str());
  }

  // Runs the exchange of `call` with `deliver` inside its seam, once, with `inside`
  // true meanwhile; `left` notes when the seam returned into the DDE call and `ended`
  // when the pass or the close did.
  void RunWithInside(const TCall& call, const std::function<void()>& deliver,
                     std::atomic<bool>& inside, LONGLONG& left, LONGLONG& ended);

  void ClearSeams() {
    DdeLink().WhileRequesting = nullptr;
    DdeLink().WhileConnecting = nullptr;
    DdeLink().WhileDisconnecting = nullptr;
  }

  // Put back after the case, whatever it pointed at fakes.
  test::TScopedSeams<TTrayIcon::TSeams> traySeams_{TTrayIcon::Seams};
  test::TScopedSeams<TForm1::TSeams> formSeams_{TForm1::Seams};
  test::TScopedSeams<TStartupSeams> startupSeams_{StartupSeams};
  test::TTempFolder folder_;
  test::TTbannavCase tbannav_{folder_, Scenario(80)};
  test::TChildProcess server_;
  TDdeInstance dde_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm3> about_;
};

void DeferralTest::RunWithInside(const TCall& call, const std::function<void()>& deliver,
                                 std::atomic<bool>& inside, LONGLONG& left, LONGLONG& ended) {
  // A disconnect needs a conversation: a pass without the seam opens one.
  if (call.seam == TSeam::Disconnect && !DdeLink().HasConversation()) {
    SendMessageW(Form(), WM_TIMER, kPollTimerId, 0);
  }
  bool met = false;
  const auto run = [&] {
    if (met) return;
    met = true;
    inside = true;
    deliver();
    inside = false;
    left = Now();
  };
  switch (call.seam) {
    case TSeam::Request:
      DdeLink().WhileRequesting = [&](const std::string& item) {
        if (item == kInsideItem) run();
      };
      break;
    case TSeam::Connect:
      DdeLink().WhileConnecting = run;
      break;
    case TSeam::Disconnect:
      DdeLink().WhileDisconnecting = run;
      break;
  }
  if (call.closeOfTheLink) {
    CloseTBalancerLink();
  } else {
    // The poll timer's tick: one pass.
    SendMessageW(Form(), WM_TIMER, kPollTimerId, 0);
  }
  ended = Now();
  ClearSeams();
  EXPECT_TRUE(met) << "the seam was not met";
}

TOpened MainWindowShown(HWND form) {
  return {[form] { return IsWindowVisible(form) ? form : nullptr; },
          [](HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0); }};
}

TOpened WindowShown(HWND window) {
  return {[window] { return IsWindowVisible(window) ? window : nullptr; },
          [](HWND shown) { PostMessageW(shown, WM_CLOSE, 0, 0); }};
}

TOpened MenuOpen() {
  return {[] { return VisibleOwnWindow(L"#32768"); },
          [](HWND menu) { PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1); }};
}

TOpened BoxOpen() {
  return {[] { return VisibleOwnWindow(L"#32770"); },
          [](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); }};
}

// An event that opens something, as Windows' DDEML would dispatch it inside the call.
struct TEvent {
  const char* name;
  std::function<void(DeferralTest&)> deliver;
  std::function<TOpened(DeferralTest&)> opened;
  bool startupFails;  // the Startup folder cannot be found: the action shows its error
};

// Sent, as the shell's report would be dispatched inside the call, in the layout of the
// notification behaviour that the icon took (version 4 packs the event with the id).
void TrayMouse(DeferralTest& t, UINT mouseMessage) {
  if (t.Main().TrayIcon1.Version() == NOTIFYICON_VERSION_4) {
    SendMessageW(t.TrayWindow(), kTrayCallbackMessage, 0, MAKELPARAM(mouseMessage, kTrayIconId));
  } else {
    SendMessageW(t.TrayWindow(), kTrayCallbackMessage, kTrayIconId, mouseMessage);
  }
}

const TEvent kEvents[] = {
    {"a double-click on the tray icon", [](DeferralTest& t) { TrayMouse(t, WM_LBUTTONDBLCLK); },
     [](DeferralTest& t) { return MainWindowShown(t.Form()); }, false},
    {"a second start's bring-up and a double-click",
     [](DeferralTest& t) {
       SendMessageW(t.Form(), BringUpMessage(), 0, 0);
       TrayMouse(t, WM_RBUTTONDBLCLK);
     },
     [](DeferralTest& t) { return MainWindowShown(t.Form()); }, false},
    {"a right-click on the tray icon", [](DeferralTest& t) { TrayMouse(t, WM_RBUTTONUP); },
     [](DeferralTest&) { return MenuOpen(); }, false},
    {"\"&About\"",
     [](DeferralTest& t) {
       HWND button = t.AboutButton();
       SendMessageW(t.Form(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                    reinterpret_cast<LPARAM>(button));
     },
     [](DeferralTest& t) { return WindowShown(t.AboutWindow()); }, false},
    {"\"Start with Windows\" that fails",
     [](DeferralTest& t) { t.Main().PopupMenu1.Click(kStartWithWindows1Id); },
     [](DeferralTest&) { return BoxOpen(); }, true},
    {"an error box", [](DeferralTest&) { Application.ShowException(kErrorText); },
     [](DeferralTest&) { return BoxOpen(); }, false},
};

// Every event delivered twice inside every kind of DDE call: nothing opens there, and
// each opens once, soon after the call has returned.
TEST_F(DeferralTest, NothingOpensInsideADdeCallAndEachOpensOnceSoonAfter) {
  double worstAfterEnd = 0;
  double worstAfterCall = 0;
  for (const TCall& call : kCalls) {
    for (const TEvent& event : kEvents) {
      SCOPED_TRACE(std::string(event.name) + " inside " + call.name);
      const test::TScopedSeams startupSeams(StartupSeams);
      if (event.startupFails) {
        StartupSeams.Folder = [](bool, std::wstring* error) {
          if (error) *error = L"no Startup folder";
          return std::wstring();
        };
      }
      form_->Hide();
      const TOpened opened = event.opened(*this);
      std::atomic<bool> inside{false};
      LONGLONG left = 0;
      LONGLONG ended = 0;
      bool openInside = true;
      TWatcher watcher(opened, inside);
      RunWithInside(
          call,
          [&] {
            event.deliver(*this);
            event.deliver(*this);
            openInside = opened.find() != nullptr;
          },
          inside, left, ended);
      EXPECT_FALSE(openInside) << "open inside the DDE call";
      EXPECT_EQ(watcher.OpeningsInside(), 0) << "opened nested in the DDE call";
      EXPECT_TRUE(PumpUntil([&] { return watcher.Openings() > 0; }, kOpenTimeoutMs))
          << "never opened";
      // Asked twice, opened once.
      PumpUntil([] { return false; }, kSecondLookMs);
      EXPECT_EQ(watcher.Openings(), 1);
      EXPECT_FALSE(Deferral.Waiting());
      if (watcher.Openings() > 0 && left != 0) {
        const double afterEnd = Milliseconds(ended, watcher.FirstSeen());
        const double afterCall = Milliseconds(left, watcher.FirstSeen());
        std::printf("%s inside %s: opened %.1f ms after the end, %.1f ms after the call\n",
                    event.name, call.name, afterEnd, afterCall);
        worstAfterEnd = std::max(worstAfterEnd, afterEnd);
        worstAfterCall = std::max(worstAfterCall, afterCall);
      }
    }
  }
  std::printf(
      "opened at most %.1f ms after the pass (or the close) ended, %.1f ms after the DDE "
      "call that it was asked in\n",
      worstAfterEnd, worstAfterCall);
}

// The user's close (the close box, the tray's close) asked inside a DDE call runs after
// the call, so that a failed save's question never opens there.
class DeferralCloseTest : public DeferralTest,
                          public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(DeferralCloseTest, AUsersCloseWaitsForTheDdeCallAndRunsOnce) {
  const TCall& call = kCalls[std::get<0>(GetParam())];
  const bool fromTray = std::get<1>(GetParam());
  bool closedInside = true;
  std::atomic<bool> inside{false};
  LONGLONG left = 0;
  LONGLONG ended = 0;
  RunWithInside(
      call,
      [&] {
        SendMessageW(fromTray ? TrayWindow() : Form(), WM_CLOSE, 0, 0);
        SendMessageW(Form(), WM_CLOSE, 0, 0);
        closedInside = Application.Terminated() || !form_->LifeCycle().PollUp();
      },
      inside, left, ended);
  EXPECT_FALSE(closedInside) << "the close ran inside the DDE call";
  EXPECT_TRUE(PumpUntil([] { return Application.Terminated(); }, kOpenTimeoutMs));
  EXPECT_FALSE(Deferral.Waiting());
  EXPECT_TRUE(form_->LifeCycle().Held(TDownReason::Close));
}

std::string CloseName(const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
  const char* calls[] = {"InsideARequest", "InsideAConnect", "InsideAPassDisconnect",
                         "InsideTheLinksCloseDisconnect"};
  return std::string(std::get<1>(info.param) ? "TrayClose" : "CloseBox") +
         calls[std::get<0>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Calls, DeferralCloseTest,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Bool()), CloseName);

// Windows' log-off query waits for its answer: inside a pass's DDE call it is
// answered at once, and display and poll go down then, as before.
TEST_F(DeferralTest, TheLogOffQueryInsideADdeCallIsAnsweredAtOnce) {
  for (const TCall& call : kCalls) {
    if (call.closeOfTheLink) continue;
    SCOPED_TRACE(call.name);
    LRESULT answer = 0;
    bool heldInside = false;
    std::atomic<bool> inside{false};
    LONGLONG left = 0;
    LONGLONG ended = 0;
    RunWithInside(
        call,
        [&] {
          answer = SendMessageW(Form(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
          heldInside = form_->LifeCycle().Held(TDownReason::Session);
        },
        inside, left, ended);
    EXPECT_EQ(answer, TRUE);
    EXPECT_TRUE(heldInside) << "the query was put off";
    SendMessageW(Form(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  }
}

// While the About window, the tray menu or an error box is open (opened while idle),
// its loop runs the poll timer's passes: a value changed on the server arrives.
TEST_F(DeferralTest, ThePollGoesOnWhileAWindowMenuOrBoxIsOpen) {
  struct TOpen {
    const char* name;
    std::function<void()> open;  // runs the modal loop on this thread
    TOpened opened;
  };
  HWND about = about_->Handle();
  const TOpen opens[] = {
      {"the About window",
       [this] { form_->Button2Click(); },
       {[about] { return IsWindowVisible(about) ? about : nullptr; },
        [](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }}},
      {"the tray menu", [this] { TrayMouse(*this, WM_RBUTTONUP); }, MenuOpen()},
      {"an error box", [] { Application.ShowException(kErrorText); }, BoxOpen()},
  };
  int temp0 = 80;
  for (const TOpen& open : opens) {
    SCOPED_TRACE(open.name);
    temp0 += 2;
    const std::string expected = std::to_string(temp0 / 2) + ".0";
    std::atomic<bool> arrived{false};
    std::atomic<bool> seen{false};
    std::thread user([&] {
      HWND window = nullptr;
      if (!test::WaitUntil([&] { return (window = open.opened.find()) != nullptr; },
                           kOpenTimeoutMs)) {
        return;
      }
      seen = true;
      // In one step, so that the server never reads half a file.
      const std::wstring next = folder_.File(L"next.ini");
      test::WriteFileBytes(next, Scenario(temp0));
      MoveFileExW(next.c_str(), tbannav_.Scenario().c_str(), MOVEFILE_REPLACE_EXISTING);
      arrived = test::WaitUntil(
          [&] {
            return SharedState.ItemValues.Read(kTemperatureSlot) == expected &&
                   open.opened.find() != nullptr;
          },
          kValueTimeoutMs);
      open.opened.dismiss(window);
    });
    open.open();
    user.join();
    EXPECT_TRUE(seen) << "it never opened";
    EXPECT_TRUE(arrived) << "no pass brought the new value while it was open";
  }
}

}  // namespace
}  // namespace vantorel
