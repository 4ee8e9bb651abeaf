// Start-up and shutdown of the main window in this process, with a recording fake of
// the display library and a worker factory that a case may make fail.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Unit1.h"
#include "core/shared_state.h"
#include "core/status_win.h"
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

}  // namespace
}  // namespace vantorel
