// Start-up and shutdown of the main window in this process, with a recording fake of
// the display library and a worker factory that a case may make fail; the end of the
// session, a failed save and sleep, with what comes back after them.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "app/display_window_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "settings/settings.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "tests/app/dde_call_inside_win.h"
#include "tests/app/in_process_fixture_win.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vfd/Unit2.h"
#include "vfd/pass_status.h"
#include "vfd/splash.h"
#include "vfd/vfd_library.h"

namespace vantorel {
namespace {

constexpr DWORD kMessageBoxTimeoutMs = 20000;
using test::kWorkerEndTimeoutMs;
// The display comes back within a few of its one-second retries.
constexpr DWORD kComeBackTimeoutMs = 10000;
// How often a pump looks at its condition when no message comes.
constexpr DWORD kPumpWakeMs = 10;

std::mutex callsLock;
std::vector<std::string> vfdCalls;

std::vector<DWORD> vfdCallThreads;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> guard(callsLock);
  vfdCalls.push_back(call);
  vfdCallThreads.push_back(GetCurrentThreadId());
}

// The calls of shutdown's take-downs: those of the threads that never opened the
// display (every worker begins with Init).
std::vector<std::string> ShutdownCalls() {
  std::lock_guard<std::mutex> guard(callsLock);
  std::vector<DWORD> workers;
  for (std::size_t i = 0; i < vfdCalls.size(); ++i) {
    if (vfdCalls[i] == "Init") workers.push_back(vfdCallThreads[i]);
  }
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < vfdCalls.size(); ++i) {
    if (std::find(workers.begin(), workers.end(), vfdCallThreads[i]) == workers.end()) {
      calls.push_back(vfdCalls[i]);
    }
  }
  return calls;
}
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> guard(callsLock);
  return vfdCalls;
}
std::size_t CountOf(const std::string& call) {
  const std::vector<std::string> calls = Calls();
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// A case may hold every write inside the library, as a display that does not answer.
std::atomic<bool> holdWrites{false};
std::atomic<bool> writeEntered{false};

unsigned char FakeInit(int, int) {
  Record("Init");
  return 1;
}
unsigned char FakeIsInited() { return 1; }
unsigned char FakeSetText(const char* upper, const char* lower) {
  writeEntered = true;
  while (holdWrites) Sleep(1);
  Record(std::string("SetText '") + upper + "' '" + lower + "'");
  return 1;
}
void FakeUninit() { Record("Uninit"); }

class SpineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetProgramState();
    {
      std::lock_guard<std::mutex> guard(callsLock);
      vfdCalls.clear();
      vfdCallThreads.clear();
    }
    holdWrites = false;
    writeEntered = false;
    VfdLibrary.Bind({&FakeInit, &FakeIsInited, &FakeSetText, &FakeUninit});
    // The first poll finds no server and starts the stand-in beside this program: one
    // that refuses, and that the case ends afterwards.
    tbannav_.ApplyToThisProcess();
  }

  void TearDown() override {
    holdWrites = false;
    test::LetTheWorkerEnd();
    test::DrainQuitMessages();
    Form1 = nullptr;
    test::ReleaseDisplay();
  }

  // Put back after the case: some make the worker's start fail.
  test::TScopedSeams<TForm1::TSeams> formSeams_{TForm1::Seams};
  test::TTempFolder folder_;
  test::TTbannavCase tbannav_{folder_, test::kRefusingScenario};
  TDdeInstance dde_;
};

// What a message box of this process showed.
struct TBoxSeen {
  std::atomic<bool> seen{false};
  std::atomic<bool> yesAndNo{false};  // it has a Yes and a No button
  std::atomic<int> defaultButton{0};
  // Looks no longer.
  std::atomic<bool> stop{false};
};

// Presses `button` on the first message box of this process that shows `text`, once
// `beforePress` has returned.
std::thread PressOnMessageBox(const std::wstring& text, int button, TBoxSeen& box,
                              std::function<void()> beforePress = nullptr) {
  return std::thread([text, button, &box, beforePress] {
    test::WaitUntil(
        [&] {
          if (box.stop) return true;
          for (HWND window : test::TopLevelWindows(GetCurrentProcessId())) {
            if (test::ClassNameOf(window) != L"#32770") continue;
            wchar_t shown[512] = {};
            GetDlgItemTextW(window, 0xFFFF, shown, 512);  // the box's static text
            if (text != shown) continue;
            box.yesAndNo = GetDlgItem(window, IDYES) && GetDlgItem(window, IDNO);
            for (int id : {IDYES, IDNO, IDOK}) {
              HWND control = GetDlgItem(window, id);
              const LONG style = control ? GetWindowLongW(control, GWL_STYLE) : 0;
              if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) box.defaultButton = id;
            }
            box.seen = true;
            if (beforePress) beforePress();
            PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(button), 0);
            return true;
          }
          return false;
        },
        kMessageBoxTimeoutMs);
    // A box with another text fails the case instead of holding it up.
    if (!box.seen && !box.stop) {
      for (HWND window : test::TopLevelWindows(GetCurrentProcessId())) {
        if (test::ClassNameOf(window) == L"#32770") PostMessageW(window, WM_COMMAND, IDOK, 0);
      }
    }
  });
}

// Presses OK on the first message box of this process that shows `text`.
std::thread DismissMessageBox(const std::wstring& text, std::atomic<bool>& seen) {
  return std::thread([text, &seen] {
    TBoxSeen box;
    PressOnMessageBox(text, IDOK, box).join();
    seen = box.seen.load();
  });
}

// The failed save's question at a close.
std::wstring CloseWithoutSavingQuestion(const std::wstring& settings) {
  return L"Unable to write to " + settings + L"\n\nClose Vantorel without saving the settings?";
}

// The first text that the last worker to open the display wrote.
std::string FirstTextOfLastWorker() {
  std::lock_guard<std::mutex> guard(callsLock);
  std::size_t init = vfdCalls.size();
  for (std::size_t i = 0; i < vfdCalls.size(); ++i) {
    if (vfdCalls[i] == "Init") init = i;
  }
  for (std::size_t i = init; i < vfdCalls.size(); ++i) {
    if (vfdCallThreads[i] == vfdCallThreads[init] && vfdCalls[i].rfind("SetText", 0) == 0) {
      return vfdCalls[i];
    }
  }
  return {};
}

TEST_F(SpineTest, AWorkerThatCannotBeCreatedIsReportedAndEndsTheProgramWithoutShutdown) {
  TForm1::Seams.StartWorker = [](TWorkerStart) { return std::shared_ptr<TWorkThread>(); };
  std::atomic<bool> seen{false};
  std::thread dismiss = DismissMessageBox(L"Error! Cannot create thread.", seen);
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  dismiss.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(Application.Terminated());
  EXPECT_TRUE(SharedState.WorkThread.expired());
  // Start-up went as far as the first poll; the display was not touched.
  EXPECT_EQ(SharedState.ItemNames[55], "alarm");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(SpineTest, CreationLoadsTheSelectionAndStartsTheWorker) {
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(form.Timer1.Enabled());
  for (int item = 0; item < kDisplayItemCount; ++item) {
    EXPECT_EQ(SharedState.DisplayItem[item].load(), form.CheckBoxChecked(item + 1));
  }
  auto worker = SharedState.WorkThread.lock();
  ASSERT_TRUE(worker);
  EXPECT_FALSE(worker->Terminated());
}

TEST_F(SpineTest, TheCloseRequestStopsTheWorkerBlanksAndReleasesTheDisplayAndEnds) {
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  auto worker = SharedState.WorkThread.lock();
  ASSERT_TRUE(worker);
  form.Close();
  EXPECT_TRUE(worker->Terminated());
  EXPECT_TRUE(worker->WaitFor(kWorkerEndTimeoutMs));
  EXPECT_TRUE(Application.Terminated());
  // Shutdown (on its helper, not the worker) blanked and released the display before
  // the close returned, and nothing came after.
  const std::vector<std::string> expected{"SetText '' ''", "Uninit"};
  EXPECT_EQ(ShutdownCalls(), expected);
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), expected);
  // The worker's status texts no longer reach the window.
  EXPECT_TRUE(StatusMailbox().Closed());
}

// The display is down already: a second request (the session's query comes once more)
// saves again but blanks and releases nothing twice.
TEST_F(SpineTest, ASecondShutdownAfterTheWorkerHasEndedLeavesTheDisplayAlone) {
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  std::weak_ptr<TWorkThread> weak = SharedState.WorkThread;
  EXPECT_TRUE(form.FormCloseQuery());
  {
    auto worker = weak.lock();
    if (worker) {
      EXPECT_TRUE(worker->WaitFor(kWorkerEndTimeoutMs));
    }
  }
  // The worker has gone away by itself; a second request reaches nothing.
  EXPECT_TRUE(test::WaitUntil([&] { return weak.expired(); }, kWorkerEndTimeoutMs));
  EXPECT_TRUE(form.FormCloseQuery());
  const std::vector<std::string> expected{"SetText '' ''", "Uninit"};
  EXPECT_EQ(ShutdownCalls(), expected);
}

// Runs this thread's messages (the timers' among them) until `condition` holds or
// the time is up.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  return test::PumpUntil(condition, timeoutMs, kPumpWakeMs);
}

// A worker other than `old` runs, and the display's way back is no longer waiting.
bool NewWorkerRuns(const std::shared_ptr<TWorkThread>& old, const TForm1& form) {
  const std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
  return worker && worker != old && !worker->Terminated() && !form.ReturnTimer.Enabled();
}

// A log-off that is cancelled while the stopped worker still hangs in a display call:
// the display comes back once that call has returned and the worker has ended, by a
// retry every second, however long that takes.
TEST_F(SpineTest, ACancelledLogOffBringsTheDisplayBackOnceAStuckWorkerHasEnded) {
  holdWrites = true;
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  const std::shared_ptr<TWorkThread> stuck = SharedState.WorkThread.lock();
  ASSERT_TRUE(stuck);
  ASSERT_TRUE(test::WaitUntil([] { return writeEntered.load(); }, kWorkerEndTimeoutMs));

  EXPECT_EQ(SendMessageW(form.Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(form.Handle(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  // Past the two seconds that the old way waited for the worker, and past the bound
  // of the take-down.
  PumpUntil([] { return false; }, 2 * kReturnIntervalMs + 500);
  EXPECT_EQ(SharedState.WorkThread.lock(), stuck);
  EXPECT_TRUE(form.ReturnTimer.Enabled());
  EXPECT_TRUE(VfdLibrary.Closed());
  // The poll runs again at once; it does not wait for the display.
  EXPECT_TRUE(form.Timer1.Enabled());

  holdWrites = false;
  EXPECT_TRUE(PumpUntil([&] { return NewWorkerRuns(stuck, form); }, kComeBackTimeoutMs));
  EXPECT_FALSE(VfdLibrary.Closed());
  EXPECT_FALSE(StatusMailbox().Closed());
  EXPECT_TRUE(PumpUntil([] { return CountOf("Init") == 2; }, kComeBackTimeoutMs));
}

std::string PanelText(const TForm1& form, int panel) {
  char text[64] = {};
  SendMessageA(form.Control(ControlIndex(L"StatusBar1")), SB_GETTEXTA, panel,
               reinterpret_cast<LPARAM>(text));
  return text;
}

bool TipNamesCannotWrite(const TForm1& form) {
  return form.TrayIcon1.Tip().find(L"Cannot write to VFD") != std::wstring::npos;
}

// On the way back (a cancelled log-off here) the worker's thread cannot be created for
// a while: the display comes back by a try every second, and until a worker runs the
// tip, panel 1 and the display window say that the display cannot be written, with
// blank rows. The worker's first pass then replaces all three. Prints when each try
// came.
TEST_F(SpineTest, AWorkerThatCannotBeStartedOnTheWayBackIsTriedEverySecondAndShown) {
  constexpr int kFailingTries = 3;
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  const std::shared_ptr<TWorkThread> first = SharedState.WorkThread.lock();
  ASSERT_TRUE(first);
  ASSERT_TRUE(PumpUntil([] { return CountOf("Init") == 1; }, kComeBackTimeoutMs));
  form.ShowDisplay1Click();
  ASSERT_NE(form.DisplayForm(), nullptr);

  std::vector<ULONGLONG> tries;
  TForm1::Seams.StartWorker = [&tries](TWorkerStart start) {
    tries.push_back(GetTickCount64());
    if (tries.size() <= static_cast<std::size_t>(kFailingTries)) {
      return std::shared_ptr<TWorkThread>();
    }
    return TWorkThread::Create(false, start);
  };
  EXPECT_EQ(SendMessageW(form.Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  SendMessageW(form.Handle(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  const ULONGLONG cancelled = GetTickCount64();

  ASSERT_TRUE(PumpUntil([&] { return !tries.empty(); }, kComeBackTimeoutMs));
  EXPECT_TRUE(PumpUntil([&] { return TipNamesCannotWrite(form); }, kComeBackTimeoutMs));
  const ULONGLONG told = GetTickCount64();
  EXPECT_EQ(PanelText(form, kDisplayStatusPanel), kCannotWriteToVfd);
  const std::wstring blank(16, L' ');
  EXPECT_EQ(form.DisplayForm()->RowText(0), blank);
  EXPECT_EQ(form.DisplayForm()->RowText(1), blank);
  EXPECT_EQ(form.DisplayForm()->ReasonText(), L"Cannot write to VFD");
  EXPECT_TRUE(SharedState.WorkThread.expired());
  EXPECT_TRUE(form.ReturnTimer.Enabled());

  ASSERT_TRUE(PumpUntil([&] { return NewWorkerRuns(first, form); }, kComeBackTimeoutMs));
  EXPECT_EQ(tries.size(), static_cast<std::size_t>(kFailingTries + 1));
  // The worker's passes say what is so: the display works (the link does not).
  EXPECT_TRUE(PumpUntil([&] { return !TipNamesCannotWrite(form); }, kComeBackTimeoutMs));
  EXPECT_EQ(form.TrayIcon1.Tip(), L"Vantorel\nNo contact with T-Balancer");
  EXPECT_EQ(PanelText(form, kDisplayStatusPanel), "");
  EXPECT_TRUE(
      PumpUntil([&] { return form.DisplayForm()->ReasonText().empty(); }, kComeBackTimeoutMs));
  EXPECT_EQ(form.DisplayForm()->RowText(0), L"No contact      ");
  // No more tries once one runs.
  PumpUntil([] { return false; }, 2 * kReturnIntervalMs);
  EXPECT_EQ(tries.size(), static_cast<std::size_t>(kFailingTries + 1));

  std::string apart;
  for (std::size_t i = 1; i < tries.size(); ++i)
    apart += " " + std::to_string(tries[i] - tries[i - 1]);
  std::printf(
      "[ figure ] cancel to the first try %llu ms, to the tip's word %llu ms; tries apart "
      "(ms):%s\n",
      tries[0] - cancelled, told - cancelled, apart.c_str());
}

// Holds the settings file open without sharing, as another program may: every write
// to it fails.
class TLockedSettings {
 public:
  TLockedSettings()
      : file_(CreateFileW(SettingsPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  TLockedSettings(const TLockedSettings&) = delete;
  TLockedSettings& operator=(const TLockedSettings&) = delete;
  ~TLockedSettings() { Unlock(); }
  bool Locked() const { return file_ != INVALID_HANDLE_VALUE; }
  void Unlock() {
    if (Locked()) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE file_;
};

// The close is called off when the user answers No to the failed save's question, and
// the program is itself again (a new worker on the display, without the splash once
// more, the status texts and the poll, the poll first), so that a later close, once
// the file can be written, ends it and blanks and releases the display once more, no
// more.
TEST_F(SpineTest, ACloseWhoseSaveFailsAsksAndNoBringsTheDisplayStatusAndPollBack) {
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  const std::shared_ptr<TWorkThread> first = SharedState.WorkThread.lock();
  ASSERT_TRUE(first);
  // The first worker has opened the display before the close shuts it out (on a
  // loaded machine it may not have run yet), so that a second open is the new one's.
  ASSERT_TRUE(PumpUntil([] { return CountOf("Init") == 1; }, kComeBackTimeoutMs));
  SharedState.ShowSplash = true;
  TLockedSettings locked;
  ASSERT_TRUE(locked.Locked());

  // No is pressed once the first worker and the take-down have ended, so that only
  // the poll's pass keeps the display from coming back at once.
  TBoxSeen box;
  std::thread press = PressOnMessageBox(CloseWithoutSavingQuestion(SettingsPath()), IDNO, box, [&] {
    first->WaitFor(kWorkerEndTimeoutMs);
    test::WaitUntil([] { return !VfdLibrary.TakeDownRunning(); }, kWorkerEndTimeoutMs);
  });
  form.Close();
  press.join();
  locked.Unlock();
  ASSERT_TRUE(box.seen);
  EXPECT_TRUE(box.yesAndNo);
  EXPECT_EQ(box.defaultButton, IDNO);
  EXPECT_FALSE(Application.Terminated());
  EXPECT_TRUE(first->Terminated());
  // The display waits for the poll's pass, which waits in the queue.
  EXPECT_FALSE(NewWorkerRuns(first, form));
  EXPECT_FALSE(form.ReturnTimer.Enabled());
  EXPECT_TRUE(PumpUntil([&] { return NewWorkerRuns(first, form); }, kComeBackTimeoutMs));
  EXPECT_TRUE(form.Timer1.Enabled());
  EXPECT_FALSE(StatusMailbox().Closed());
  // The new worker's status texts reach the bar again.
  HWND statusBar = form.Control(ControlIndex(L"StatusBar1"));
  SendMessageA(statusBar, SB_SETTEXTA, kLinkStatusPanel, reinterpret_cast<LPARAM>(""));
  EXPECT_TRUE(PumpUntil(
      [&] {
        char text[64] = {};
        SendMessageA(statusBar, SB_GETTEXTA, kLinkStatusPanel, reinterpret_cast<LPARAM>(text));
        return std::string(text) == kNoContactStatus;
      },
      kComeBackTimeoutMs));
  EXPECT_TRUE(PumpUntil([] { return CountOf("Init") == 2; }, kComeBackTimeoutMs));
  EXPECT_TRUE(PumpUntil([] { return !FirstTextOfLastWorker().empty(); }, kComeBackTimeoutMs));
  EXPECT_EQ(FirstTextOfLastWorker(), std::string("SetText '") + kPreparingText + "' ''");

  form.Close();
  EXPECT_TRUE(Application.Terminated());
  const std::vector<std::string> expected{"SetText '' ''", "Uninit", "SetText '' ''", "Uninit"};
  EXPECT_EQ(ShutdownCalls(), expected);
}

// Yes ends the program as a close whose save succeeded: the display was blanked and
// released once, and nothing comes back.
TEST_F(SpineTest, ACloseWhoseSaveFailsEndsWithoutTheSettingsOnYes) {
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  const std::shared_ptr<TWorkThread> first = SharedState.WorkThread.lock();
  ASSERT_TRUE(first);
  TLockedSettings locked;
  ASSERT_TRUE(locked.Locked());
  TBoxSeen box;
  std::thread press = PressOnMessageBox(CloseWithoutSavingQuestion(SettingsPath()), IDYES, box);
  form.Close();
  press.join();
  ASSERT_TRUE(box.seen);
  EXPECT_TRUE(Application.Terminated());
  EXPECT_TRUE(first->Terminated());
  EXPECT_FALSE(form.Timer1.Enabled());
  // Nothing comes back: no second worker opens the display.
  PumpUntil([] { return false; }, 2 * kReturnIntervalMs);
  EXPECT_LE(CountOf("Init"), 1u);
  EXPECT_FALSE(form.ReturnTimer.Enabled());
  const std::vector<std::string> expected{"SetText '' ''", "Uninit"};
  EXPECT_EQ(ShutdownCalls(), expected);
}

// At the end of the session nothing waits for the user: the query is answered yes
// with no box, though the save failed.
TEST_F(SpineTest, TheSessionsQueryWhoseSaveFailsIsAnsweredAtOnceWithoutABox) {
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  TLockedSettings locked;
  ASSERT_TRUE(locked.Locked());
  // Any box of this process is pressed away, so that a box shown fails the case
  // instead of holding it up.
  TBoxSeen box;
  std::thread press = PressOnMessageBox(L"Unable to write to " + SettingsPath(), IDOK, box);
  const ULONGLONG asked = GetTickCount64();
  EXPECT_EQ(SendMessageW(form.Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  const ULONGLONG answered = GetTickCount64();
  box.stop = true;
  press.join();
  EXPECT_FALSE(box.seen);
  std::printf("[ figure ] log-off query to its answer, the save failing: %llu ms\n",
              answered - asked);
  const std::vector<std::string> expected{"SetText '' ''", "Uninit"};
  EXPECT_EQ(ShutdownCalls(), expected);
  SendMessageW(form.Handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(Application.Terminated());
}

// --- the poll timer's passes against a stand-in that answers

// The request inside which a case delivers a tick or makes the pass fail.
constexpr char kInsideItem[] = "temp(3)";

std::string ServedScenario() {
  std::string text = "[items]\nalarm=0\n";
  for (int i = 0; i < kSensorCount; ++i) {
    text += "temp(" + std::to_string(i) + ")=" + std::to_string(2 * (10 + i)) + "\n";
  }
  return text;
}

bool AllTemperaturesServed() {
  for (int i = 0; i < kSensorCount; ++i) {
    if (SharedState.ItemValues.Read(kTemperatureSlot + i) != std::to_string(10 + i) + ".0") {
      return false;
    }
  }
  return true;
}

// The stand-in runs and answers before the window is created.
class SpineServedTest : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    ASSERT_TRUE(test::WriteFileBytes(folder_.File(L"tbannav-scenario.ini"), ServedScenario()));
    ASSERT_NO_FATAL_FAILURE(test::StartStandInServer(server_));
  }

  void TearDown() override {
    test::ClearDdeSeams();
    SpineTest::TearDown();
  }

  std::size_t Logged(const std::string& event) const {
    std::size_t count = 0;
    std::istringstream lines(test::ReadFileBytes(tbannav_.RequestLog()));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(event + " ", 0) == 0) ++count;
    }
    return count;
  }

  test::TChildProcess server_;
};

// On Windows, DDEML's synchronous request dispatches the thread's messages while it
// waits, the poll timer's ticks among them; such a tick does nothing. Run for the
// start-up pass (false) and for a timer pass (true).
class SpineTickTest : public SpineServedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SpineTickTest, ATickInsideARequestOfARunningPassDoesNothing) {
  const bool timerPass = GetParam();
  TForm1 form;
  Form1 = &form;
  int ticks = 0;
  bool timerOnInside = false;
  const auto tickInside = [&](const std::string& item) {
    if (item != kInsideItem || ticks++ > 0) return;
    SendMessageW(form.Handle(), WM_TIMER, kPollTimerId, 0);
    timerOnInside = form.Timer1.Enabled();
  };
  if (!timerPass) DdeLink().WhileRequesting = tickInside;
  ASSERT_TRUE(form.Create());
  const std::size_t connects = Logged("connect");
  const std::size_t requests = Logged("request");
  if (timerPass) {
    DdeLink().WhileRequesting = tickInside;
    SendMessageW(form.Handle(), WM_TIMER, kPollTimerId, 0);
  }
  DdeLink().WhileRequesting = nullptr;
  ASSERT_EQ(ticks, 1);
  // The pass went on on its own conversation and stored what the server sent.
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_TRUE(AllTemperaturesServed());
  const std::size_t passConnects = timerPass ? Logged("connect") - connects : connects;
  const std::size_t passRequests = timerPass ? Logged("request") - requests : requests;
  EXPECT_EQ(passConnects, 1u);
  EXPECT_EQ(passRequests, static_cast<std::size_t>(kNamedSlotCount));
  // A timer pass runs with its timer off, and the tick did not switch it on; the
  // start-up pass leaves it running.
  EXPECT_EQ(timerOnInside, !timerPass);
  EXPECT_TRUE(form.Timer1.Enabled());
}

std::string PassName(const ::testing::TestParamInfo<bool>& pass) {
  return pass.param ? "TimerPass" : "StartUpPass";
}

INSTANTIATE_TEST_SUITE_P(Passes, SpineTickTest, ::testing::Values(false, true), PassName);

// Between the log-off query answered yes and the end of the session no pass runs: a
// pass would reopen the conversation that the shutdown closed, and start the fan
// controller's program again when it has already quit for the log-off. A cancel
// switches the poll on again.
TEST_F(SpineServedTest, NoPollBetweenTheLogOffQueryAndTheEndOfTheSession) {
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  ASSERT_TRUE(form.Timer1.Enabled());
  EXPECT_EQ(SendMessageW(form.Handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_FALSE(form.Timer1.Enabled());
  // A tick queued before the timer went off does nothing either.
  const std::size_t connects = Logged("connect");
  SendMessageW(form.Handle(), WM_TIMER, kPollTimerId, 0);
  EXPECT_EQ(Logged("connect"), connects);
  EXPECT_FALSE(form.Timer1.Enabled());

  SendMessageW(form.Handle(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(form.Timer1.Enabled());
  SendMessageW(form.Handle(), WM_TIMER, kPollTimerId, 0);
  EXPECT_EQ(Logged("connect"), connects + 1);
}

// The first worker starts with the first pass's results: a worker started before it
// would show "No contact" and the slots' no-data texts while the server answers.
TEST_F(SpineServedTest, TheFirstPassHasRunWhenTheFirstWorkerStarts) {
  bool connectedAtStart = false;
  std::size_t connectsAtStart = 0;
  TForm1::Seams.StartWorker = [&](TWorkerStart start) {
    connectedAtStart = SharedState.Connected;
    connectsAtStart = Logged("connect");
    return TWorkThread::Create(false, start);
  };
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  ASSERT_TRUE(SharedState.WorkThread.lock());
  EXPECT_TRUE(connectedAtStart);
  EXPECT_EQ(connectsAtStart, 1u);
}

// Sleep: the display is blanked and released before the notice is answered and the
// poll stops; the resume brings the display back to a new worker and runs a pass at
// once, from the message loop, on a new DDE instance.
TEST_F(SpineServedTest, SuspendTakesDisplayAndPollDownAndTheResumeBringsThemBack) {
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  const std::shared_ptr<TWorkThread> first = SharedState.WorkThread.lock();
  ASSERT_TRUE(first);
  // The first worker has opened the display, so that a second open is the new one's.
  ASSERT_TRUE(PumpUntil([] { return CountOf("Init") == 1; }, kComeBackTimeoutMs));
  EXPECT_EQ(SendMessageW(form.Handle(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0), TRUE);
  EXPECT_TRUE(first->Terminated());
  const std::vector<std::string> takeDown{"SetText '' ''", "Uninit"};
  EXPECT_EQ(ShutdownCalls(), takeDown);
  EXPECT_FALSE(form.Timer1.Enabled());
  const std::size_t connects = Logged("connect");
  SendMessageW(form.Handle(), WM_TIMER, kPollTimerId, 0);
  EXPECT_EQ(Logged("connect"), connects);
  ASSERT_TRUE(first->WaitFor(kWorkerEndTimeoutMs));

  ASSERT_TRUE(test::WaitUntil([] { return !VfdLibrary.TakeDownRunning(); }, kWorkerEndTimeoutMs));

  const DWORD asleepInstance = DdeInstanceId();
  for (int i = 0; i < kSensorCount; ++i) {
    SharedState.ItemValues.Write(kTemperatureSlot + i, "", GetTickCount64());
  }
  SharedState.ShowSplash = true;
  EXPECT_EQ(SendMessageW(form.Handle(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
  EXPECT_TRUE(form.Timer1.Enabled());
  // The poll first: no worker before a pass has read the values, however long the
  // stopped one has been gone.
  EXPECT_FALSE(NewWorkerRuns(first, form));
  // The pass waits in the queue, not for the timer's two seconds.
  MSG pollNow;
  ASSERT_TRUE(PeekMessageW(&pollNow, form.Handle(), kPollNowMessage, kPollNowMessage, PM_REMOVE));
  DispatchMessageW(&pollNow);
  EXPECT_EQ(Logged("connect"), connects + 1);
  EXPECT_NE(DdeInstanceId(), asleepInstance);
  EXPECT_NE(DdeInstanceId(), 0u);
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_TRUE(AllTemperaturesServed());
  // Then the display, straight to "Preparing" and its passes.
  EXPECT_TRUE(NewWorkerRuns(first, form));
  EXPECT_TRUE(test::WaitUntil([] { return CountOf("Init") >= 2; }, kComeBackTimeoutMs));
  EXPECT_TRUE(test::WaitUntil([] { return !FirstTextOfLastWorker().empty(); }, kComeBackTimeoutMs));
  EXPECT_EQ(FirstTextOfLastWorker(), std::string("SetText '") + kPreparingText + "' ''");

  // The second resume notice changes nothing.
  const std::shared_ptr<TWorkThread> second = SharedState.WorkThread.lock();
  SendMessageW(form.Handle(), WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
  EXPECT_EQ(SharedState.WorkThread.lock(), second);
  EXPECT_FALSE(
      PeekMessageW(&pollNow, form.Handle(), kPollNowMessage, kPollNowMessage, PM_NOREMOVE));
  EXPECT_EQ(ShutdownCalls(), takeDown);
}

struct TFailureCase {
  const char* Label;
  std::function<void()> Fail;
  bool Escapes;  // the error leaves the pass
};

TEST_F(SpineServedTest, APassThatFailsEndsWithoutContactAndThePollTimerComesBack) {
  const TFailureCase cases[] = {
      // A huge answer that cannot be held, say: a pass without contact.
      {"out of memory", [] { throw std::bad_alloc(); }, false},
      {"an error of no standard kind", [] { throw 0; }, true},
  };
  TForm1 form;
  Form1 = &form;
  ASSERT_TRUE(form.Create());
  ASSERT_TRUE(SharedState.Connected);
  for (const TFailureCase& c : cases) {
    SCOPED_TRACE(c.Label);
    DdeLink().WhileRequesting = [&](const std::string& item) {
      if (item == kInsideItem) c.Fail();
    };
    bool escaped = false;
    try {
      form.Timer1Timer();
    } catch (...) {
      escaped = true;
    }
    EXPECT_EQ(escaped, c.Escapes);
    EXPECT_TRUE(form.Timer1.Enabled());
    EXPECT_FALSE(PollPassRunning());
    if (!c.Escapes) {
      EXPECT_FALSE(SharedState.Connected);
    }

    // The next tick runs a whole pass again.
    DdeLink().WhileRequesting = nullptr;
    for (int i = 0; i < kSensorCount; ++i)
      SharedState.ItemValues.Write(kTemperatureSlot + i, "", GetTickCount64());
    SendMessageW(form.Handle(), WM_TIMER, kPollTimerId, 0);
    EXPECT_TRUE(SharedState.Connected);
    EXPECT_TRUE(AllTemperaturesServed());
  }
}

}  // namespace
}  // namespace vantorel
