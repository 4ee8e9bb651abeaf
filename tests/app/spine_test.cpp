// Start-up and shutdown of the main window in this process, with a recording fake of
// the display library and a worker factory that a case may make fail.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "tests/support/win_test_support.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library.h"

namespace vantorel {
namespace {

constexpr DWORD kMessageBoxTimeoutMs = 20000;
constexpr DWORD kWorkerEndTimeoutMs = 5000;

std::mutex callsLock;
std::vector<std::string> vfdCalls;

std::vector<DWORD> vfdCallThreads;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> guard(callsLock);
  vfdCalls.push_back(call);
  vfdCallThreads.push_back(GetCurrentThreadId());
}

// The calls made from this (the window's) thread.
std::vector<std::string> CallsFromThisThread() {
  std::lock_guard<std::mutex> guard(callsLock);
  std::vector<std::string> calls;
  for (std::size_t i = 0; i < vfdCalls.size(); ++i) {
    if (vfdCallThreads[i] == GetCurrentThreadId()) calls.push_back(vfdCalls[i]);
  }
  return calls;
}
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> guard(callsLock);
  return vfdCalls;
}

unsigned char FakeInit(int, int) {
  Record("Init");
  return 1;
}
unsigned char FakeIsInited() { return 1; }
unsigned char FakeSetText(const char* upper, const char* lower) {
  Record(std::string("SetText '") + upper + "' '" + lower + "'");
  return 1;
}
void FakeUninit() { Record("Uninit"); }

class SpineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application = TApplication();
    Application.Initialize();
    SharedState.Reset();
    StatusMailbox().Reopen();
    {
      std::lock_guard<std::mutex> guard(callsLock);
      vfdCalls.clear();
      vfdCallThreads.clear();
    }
    VfdLibrary.Bind({&FakeInit, &FakeIsInited, &FakeSetText, &FakeUninit});
    // The first poll finds no server and starts the stand-in beside this program: one
    // that refuses, and that the case ends afterwards.
    tbannav_.ApplyToThisProcess();
  }

  void TearDown() override {
    TForm1::StartWorker = [] { return TWorkThread::Create(false); };
    if (auto worker = SharedState.WorkThread.lock()) {
      worker->Terminate();
      worker->WaitFor(kWorkerEndTimeoutMs);
    }
    // A termination request of this case must not end the next case's loops.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    Form1 = nullptr;
    VfdLibrary.Bind({});
  }

  test::TTempFolder folder_;
  test::TTbannavCase tbannav_{folder_, test::kRefusingScenario};
  TDdeInstance dde_;
};

// Presses OK on the first message box of this process that shows `text`.
std::thread DismissMessageBox(const std::wstring& text, std::atomic<bool>& seen) {
  return std::thread([text, &seen] {
    test::WaitUntil(
        [&] {
          for (HWND window : test::TopLevelWindows(GetCurrentProcessId())) {
            if (test::ClassNameOf(window) != L"#32770") continue;
            wchar_t shown[256] = {};
            GetDlgItemTextW(window, 0xFFFF, shown, 256);  // the box's static text
            if (text != shown) continue;
            seen = true;
            PostMessageW(window, WM_COMMAND, IDOK, 0);
            return true;
          }
          return false;
        },
        kMessageBoxTimeoutMs);
  });
}

TEST_F(SpineTest, AWorkerThatCannotBeCreatedIsReportedAndEndsTheProgramWithoutShutdown) {
  TForm1::StartWorker = [] { return std::shared_ptr<TWorkThread>(); };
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
  // The window's thread blanked and released the display, and nothing came after.
  const std::vector<std::string> expected{"SetText '' ''", "Uninit"};
  EXPECT_EQ(CallsFromThisThread(), expected);
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), expected);
  // The worker's status texts no longer reach the window.
  EXPECT_TRUE(StatusMailbox().Closed());
}

TEST_F(SpineTest, ASecondShutdownAfterTheWorkerHasEndedOnlyRepeatsTheDisplaySteps) {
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
  const std::vector<std::string> expected{"SetText '' ''", "Uninit", "SetText '' ''", "Uninit"};
  EXPECT_EQ(CallsFromThisThread(), expected);
}

// --- the poll timer's passes against a stand-in that answers

constexpr wchar_t kServerWindowClass[] = L"TbannavStandInServer";
constexpr DWORD kServerStartTimeoutMs = 20000;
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
    test::TProcessOptions options;
    options.program = test::BinFolder() + L"tbannav.exe";
    ASSERT_TRUE(server_.Start(options));
    ASSERT_NE(test::WaitForWindow(server_.Id(), kServerWindowClass, kServerStartTimeoutMs),
              nullptr);
  }

  void TearDown() override {
    DdeLink().WhileRequesting = nullptr;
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
    for (int i = 0; i < kSensorCount; ++i) SharedState.ItemValues.Write(kTemperatureSlot + i, "");
    SendMessageW(form.Handle(), WM_TIMER, kPollTimerId, 0);
    EXPECT_TRUE(SharedState.Connected);
    EXPECT_TRUE(AllTemperaturesServed());
  }
}

}  // namespace
}  // namespace vantorel
