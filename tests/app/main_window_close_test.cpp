// The ways to close: the close box, the tray menu, the tray window's WM_CLOSE and the
// end of the session; a save that fails; and the end of the program with a worker or
// a blank that does not end.
#include "tests/app/main_window_fixture_win.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/life_cycle.h"
#include "core/shared_state.h"
#include "settings/settings.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library.h"

namespace vantorel::main_window_test {
namespace {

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

}  // namespace
}  // namespace vantorel::main_window_test
