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
#include <string>
#include <thread>
#include <tuple>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/single_instance_win.h"
#include "app/startup_shortcut_win.h"
#include "core/shared_state.h"
#include "tbalancer/item_table.h"
#include "tests/app/dde_call_inside_win.h"
#include "tests/app/in_process_fixture_win.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vfd/vfd_library.h"

namespace vantorel::test {
namespace {

// Generous bounds that show a hang, not a speed.
constexpr DWORD kOpenTimeoutMs = 5000;
constexpr DWORD kValueTimeoutMs = 15000;
// How long a case looks for a second opening after the first one has closed.
constexpr DWORD kSecondLookMs = 400;
constexpr char kInsideItem[] = "temp(3)";
constexpr wchar_t kErrorText[] = L"Something went wrong";

std::string Scenario(int temp0) {
  std::string text = "[items]\nalarm=0\ntemp(0)=" + std::to_string(temp0) + "\n";
  for (int i = 1; i < kSensorCount; ++i) text += "temp(" + std::to_string(i) + ")=40\n";
  return text;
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
      : opened_(std::move(opened)), inside_(inside) {}
  int Openings() const { return openings_; }
  int OpeningsInside() const { return openingsInside_; }
  LONGLONG FirstSeen() const { return firstSeen_; }

 private:
  void Look() {
    HWND window = opened_.find();
    if (window && !open_) {
      if (openings_ == 0) firstSeen_ = Now();
      ++openings_;
      if (inside_) ++openingsInside_;
    }
    open_ = window != nullptr;
    if (window) opened_.dismiss(window);
  }

  TOpened opened_;
  const std::atomic<bool>& inside_;
  bool open_ = false;  // the watching thread's only
  std::atomic<int> openings_{0};
  std::atomic<int> openingsInside_{0};
  std::atomic<LONGLONG> firstSeen_{0};
  // Last: it starts looking once everything above is set.
  TStepThread thread_{[this] { Look(); }};
};

class DeferralTest : public test::InProcessWindowsTest {
 public:
  HWND AboutWindow() const { return about_->Handle(); }
  HWND AboutButton() const {
    for (HWND child : test::ChildWindows(Form())) {
      if (test::TextOf(child) == L"&About") return child;
    }
    return nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(test::WriteFileBytes(tbannav_.Scenario(), Scenario(80)));
    ASSERT_NO_FATAL_FAILURE(StartBesideServer(tbannav_, server_));
  }

  void TearDown() override {
    test::ClearDdeSeams();
    InProcessWindowsTest::TearDown();
  }

  // Runs the exchange of `call` with `deliver` inside its seam (the request of
  // kInsideItem), once, with `inside` true meanwhile; `left` notes when the seam
  // returned into the DDE call and `ended` when the pass or the close did.
  void RunWithInside(const TCall& call, const std::function<void()>& deliver,
                     std::atomic<bool>& inside, LONGLONG& left, LONGLONG& ended) {
    const test::TInsideRun run = test::RunInside(
        Form(), call, [](const std::string& item, int) { return item == kInsideItem; }, deliver,
        inside);
    left = run.left;
    ended = run.ended;
  }

  test::TScopedSeams<TStartupSeams> startupSeams_{StartupSeams};
  test::TTempFolder folder_;
  test::TTbannavCase tbannav_{folder_, Scenario(80)};
  test::TChildProcess server_;
};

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
}  // namespace vantorel::test
