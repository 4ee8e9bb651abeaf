// The display worker in this process, driving the display stand-in SG_VFD.DLL: what
// it writes and when, the status texts it posts, how it stops and how shutdown shuts
// it out. The stand-in reads its settings once per process, so every case runs in a
// child process of this program with its own environment and transcript: the parent
// starts the child with one InChild case selected and reports its result; the child
// drives the worker and checks the transcript and the status mailbox itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "core/status_win.h"
#include "core/web_addresses.h"
#include "tbalancer/item_table.h"
#include "tests/support/win_test_support.h"
#include "vfd/Unit2.h"
#include "vfd/pass_status.h"
#include "vfd/screen_wait.h"
#include "vfd/splash.h"
#include "vfd/vfd_library.h"
#include "vfd/vfd_library_win.h"

namespace vantorel {
namespace {

using test::TVfdCall;
using TClock = std::chrono::steady_clock;
using TEnvironment = std::map<std::wstring, std::wstring>;

constexpr wchar_t kChildVariable[] = L"VANTOREL_WORKER_TEST_CHILD";
constexpr wchar_t kTranscriptVariable[] = L"SG_VFD_TRANSCRIPT";
// Lines of a child's output that the parent passes on: the measured figures.
constexpr char kFigureMark[] = "[ figure ]";

constexpr char kInit[] = "iMONVFD_Init";
constexpr char kIsInited[] = "iMONVFD_IsInited";
constexpr char kSetText[] = "iMONVFD_SetText";
constexpr char kUninit[] = "iMONVFD_Uninit";
constexpr char kTrue[] = "1";
constexpr char kFalse[] = "0";

constexpr DWORD kChildTimeoutMs = 120000;
constexpr DWORD kPassTimeoutMs = 10000;
constexpr DWORD kEndTimeoutMs = 5000;
// The wait while the display or the link is down, less the stamps' rounding.
constexpr long long kRetryAtLeastMs = 950;
constexpr int kSplashStepCount = 48;

// The item most cases show: item 0, so that the first pass already shows it.
constexpr int kItem = 0;
constexpr char kItemLine1[] = "S0";
const std::string kItemLine2 = std::string("20.5") + kDegreeUnit;

std::string Escaped(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out << c;
    } else {
      out << "\\x" << std::hex << std::uppercase << std::setw(2) << std::setfill('0')
          << static_cast<int>(c) << std::dec;
    }
  }
  return out.str();
}

std::wstring Variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

bool InChildProcess() { return !Variable(kChildVariable).empty(); }

void Figure(const std::string& text) { std::cout << kFigureMark << " " << text << std::endl; }

long long MsSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

// ---------------------------------------------------------------------------
// The child side: one worker (or a few in turn) on the real stand-in.

class InChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InChildProcess()) GTEST_SKIP() << "runs in a child process of this program";
    transcript_ = Variable(kTranscriptVariable);
    ASSERT_FALSE(transcript_.empty());
    SharedState.Reset();
    SetStatusTextWindow(nullptr);  // texts stay in the mailbox for the case to take
    StatusMailbox().Reopen();
    module_ = std::make_unique<TVfdModule>(std::vector<std::wstring>{test::VfdStandInFolder()});
    ASSERT_TRUE(module_->Loaded());
    VfdLibrary.Bind(module_->Functions());
    FillValues();
  }

  void TearDown() override {
    if (!InChildProcess()) return;
    if (auto worker = SharedState.WorkThread.lock()) {
      worker->Terminate();
      worker->WaitFor(kEndTimeoutMs);
    }
    VfdLibrary.Bind({});
  }

  // Sensor i is named "S<i>" and reads 20.5 + i; flow meter 1 is "F1". No alarm, link up.
  // Answered now, by the tick the worker tells ages by.
  static void FillValues() {
    for (int sensor = 0; sensor < kSensorCount; ++sensor) {
      Answer(kSensorNameSlot + sensor, "S" + std::to_string(sensor));
      Answer(kTemperatureSlot + sensor, std::to_string(20 + sensor) + ".5");
    }
    Answer(kFlowNameSlot + 1, "F1");
    Answer(kFlowValueSlot + 1, "0.9");
    Answer(kFlowUnitSlot + 1, "l/min");
    Answer(kAlarmSlot, kNoAlarmCode);
    SharedState.Connected = true;
  }

  static void Answer(int slot, const std::string& text, ULONGLONG answeredAtMs = GetTickCount64()) {
    SharedState.ItemValues.Write(slot, text, answeredAtMs);
  }

  static void Select(const std::vector<int>& items) {
    for (auto& flag : SharedState.DisplayItem) flag = false;
    for (int item : items) SharedState.DisplayItem[static_cast<std::size_t>(item)] = true;
  }

  // Starts a worker as start-up does: only the weak reference is kept.
  void StartWorker() {
    firstLine_ = test::ReadVfdTranscript(transcript_).size();
    std::shared_ptr<TWorkThread> worker = TWorkThread::Create(false);
    ASSERT_TRUE(worker);
    workerId_ = worker->ThreadId();
    SharedState.WorkThread = worker;
  }

  // The stop request of shutdown, then a wait for the body's end. Milliseconds from
  // the request to the end, or -1 when the worker did not end in time.
  long long StopWorker() {
    std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
    if (!worker) return 0;
    const TClock::time_point requested = TClock::now();
    worker->Terminate();
    return worker->WaitFor(kEndTimeoutMs) ? MsSince(requested) : -1;
  }

  std::vector<TVfdCall> Calls() const { return test::ReadVfdTranscript(transcript_); }

  // The calls of the worker started last, in the order they returned.
  std::vector<TVfdCall> WorkerCalls() const {
    std::vector<TVfdCall> calls = Calls();
    std::vector<TVfdCall> own;
    for (std::size_t i = firstLine_; i < calls.size(); ++i) {
      if (calls[i].threadId == workerId_) own.push_back(calls[i]);
    }
    return own;
  }

  // The worker's writes after "Preparing": one per pass that wrote.
  std::vector<TVfdCall> PassWrites() const {
    std::vector<TVfdCall> writes;
    bool prepared = false;
    for (const TVfdCall& call : WorkerCalls()) {
      if (call.function != kSetText) continue;
      if (prepared) writes.push_back(call);
      if (call.arg1 == kPreparingText) prepared = true;
    }
    return writes;
  }

  // Waits, taking the status texts as the window would, until `condition` holds.
  bool WaitTakingStatus(const std::function<bool()>& condition, DWORD timeoutMs = kPassTimeoutMs) {
    return test::WaitUntil(
        [&] {
          TakeStatus();
          return condition();
        },
        timeoutMs);
  }

  bool WaitForPassWrites(std::size_t count) {
    return WaitTakingStatus([&] { return PassWrites().size() >= count; });
  }

  // Records each change of a panel's text as the main window would see it.
  void TakeStatus() {
    const TStatusMailbox::TPending pending = StatusMailbox().Take();
    for (std::size_t panel = 0; panel < pending.size(); ++panel) {
      if (!pending[panel]) continue;
      std::vector<std::string>& seen = panelTexts_[panel];
      if (seen.empty() || seen.back() != *pending[panel]) seen.push_back(*pending[panel]);
    }
  }

  const std::vector<std::string>& Panel(int panel) const {
    return panelTexts_[static_cast<std::size_t>(panel)];
  }

  // The transcript's clock now, read by a call of this thread.
  long long TranscriptNow() {
    VfdLibrary.IsInited();
    const std::vector<TVfdCall> calls = Calls();
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
      if (call->threadId == GetCurrentThreadId()) return call->timeMs;
    }
    return -1;
  }

  std::wstring transcript_;
  std::unique_ptr<TVfdModule> module_;
  std::size_t firstLine_ = 0;
  DWORD workerId_ = 0;
  std::array<std::vector<std::string>, kStatusPanelCount> panelTexts_;
};

void ExpectCall(const TVfdCall& call, const char* function, const std::string& result) {
  EXPECT_EQ(call.function, function);
  EXPECT_EQ(call.result, result) << call.function;
}

void ExpectWrite(const TVfdCall& call, const std::string& upper, const std::string& lower,
                 const std::string& result = kTrue) {
  EXPECT_EQ(call.function, kSetText);
  EXPECT_EQ(call.arg1, upper);
  EXPECT_EQ(Escaped(call.arg2), Escaped(lower));
  EXPECT_EQ(call.result, result);
}

TEST_F(InChild, SplashThenPreparingThenTheFirstPassAtOnce) {
  SharedState.ShowSplash = true;
  SharedState.DisplayDelay = 100;  // a wait before the first pass would be ten seconds
  Select({kItem});
  StartWorker();
  ASSERT_TRUE(WaitForPassWrites(1));
  const std::vector<TVfdCall> calls = WorkerCalls();
  ASSERT_GE(calls.size(), 1u + kSplashStepCount + 3u);

  ExpectCall(calls[0], kInit, kTrue);
  EXPECT_EQ(calls[0].arg1, "4");
  EXPECT_EQ(calls[0].arg2, "0");
  const std::vector<TScreenLines> steps =
      SplashSteps(kSplashLine1, MakeSplashLine2(kAuthorHomePage));
  ASSERT_EQ(steps.size(), static_cast<std::size_t>(kSplashStepCount));
  for (int k = 0; k < kSplashStepCount; ++k) {
    SCOPED_TRACE("splash step " + std::to_string(k));
    ExpectWrite(calls[1 + k], steps[k].Line1, steps[k].Line2);
  }
  // What the display shows of a few steps: one column further per step after the
  // first two, the home page's line running out before the credit line.
  EXPECT_EQ(calls[1].arg1, "   mCubed T-Bala");
  EXPECT_EQ(calls[1].arg2, "   http://www.br");
  EXPECT_EQ(calls[2].arg1.substr(0, 16), "   mCubed T-Bala");
  EXPECT_EQ(calls[3].arg1.substr(0, 16), "  mCubed T-Balan");
  EXPECT_EQ(calls[1 + 33].arg1, "y Brevikmorlan  ");
  EXPECT_EQ(calls[1 + 30].arg2, "t");
  EXPECT_EQ(calls[1 + 31].arg2, "");
  EXPECT_EQ(calls[1 + 47].arg1, "  ");

  const TVfdCall& preparing = calls[1 + kSplashStepCount];
  ExpectWrite(preparing, kPreparingText, "");
  ExpectCall(calls[2 + kSplashStepCount], kIsInited, kTrue);
  const TVfdCall& firstPass = calls[3 + kSplashStepCount];
  ExpectWrite(firstPass, kItemLine1, kItemLine2);

  const long long splashMs = preparing.timeMs - calls[1].timeMs;
  const long long gapMs = firstPass.timeMs - preparing.timeMs;
  Figure("splash " + std::to_string(splashMs) + " ms for 48 steps; first pass " +
         std::to_string(gapMs) + " ms after \"Preparing\"");
  // 48 sleeps of 30 ms lie between the first step and "Preparing".
  EXPECT_GE(splashMs, kSplashStepCount * kSplashSleepMs - kSplashStepCount);
  EXPECT_LT(gapMs, 1000);
}

TEST_F(InChild, NoSplashWhenSwitchedOff) {
  SharedState.ShowSplash = false;
  SharedState.DisplayDelay = 100;
  Select({kItem});
  StartWorker();
  ASSERT_TRUE(WaitForPassWrites(1));
  const std::vector<TVfdCall> calls = WorkerCalls();
  ASSERT_GE(calls.size(), 4u);
  ExpectCall(calls[0], kInit, kTrue);
  ExpectWrite(calls[1], kPreparingText, "");
  ExpectCall(calls[2], kIsInited, kTrue);
  ExpectWrite(calls[3], kItemLine1, kItemLine2);
  // The pass posts its two status texts after its write: wait for both.
  ASSERT_TRUE(WaitTakingStatus(
      [&] { return !Panel(kDisplayStatusPanel).empty() && !Panel(kLinkStatusPanel).empty(); }));
  EXPECT_EQ(Panel(kDisplayStatusPanel), std::vector<std::string>{""});
  EXPECT_EQ(Panel(kLinkStatusPanel), std::vector<std::string>{""});
}

TEST_F(InChild, RotationShowsTheSelectedItemsInTurn) {
  SharedState.DisplayDelay = 2;
  Select({2, 5, 19});
  StartWorker();
  ASSERT_TRUE(WaitForPassWrites(8));
  const std::vector<TVfdCall> writes = PassWrites();
  // Item 0 is not selected, so the first pass shows the still empty lines.
  const std::vector<std::string> expected{"", "S2", "S5", "F1", "S2", "S5", "F1", "S2"};
  long long total = 0;
  std::string intervals;
  for (std::size_t pass = 0; pass < expected.size(); ++pass) {
    EXPECT_EQ(writes[pass].arg1, expected[pass]) << "pass " << pass;
    if (pass > 0) {
      const long long interval = writes[pass].timeMs - writes[pass - 1].timeMs;
      total += interval;
      intervals += " " + std::to_string(interval);
    }
  }
  EXPECT_EQ(writes[1].arg2, std::string("22.5") + kDegreeUnit);
  EXPECT_EQ(writes[3].arg2, "0.9 l/min");
  Figure("delay 2: passes apart (ms):" + intervals + "; mean " +
         std::to_string(total / static_cast<long long>(expected.size() - 1)));
}

TEST_F(InChild, AlarmOverridesTheItemAndNoContactOverridesTheAlarm) {
  SharedState.DisplayDelay = 2;
  Answer(kAlarmSlot, "10");
  Select({kItem});
  StartWorker();
  ASSERT_TRUE(WaitForPassWrites(2));
  for (const TVfdCall& write : PassWrites())
    ExpectWrite(write, "Hardware error:", "Fan not rotating");

  SharedState.Connected = false;
  ASSERT_TRUE(WaitTakingStatus([&] { return PassWrites().back().arg1 == "No contact"; }));
  ExpectWrite(PassWrites().back(), "No contact", "with T-Balancer");
  ASSERT_TRUE(WaitTakingStatus([&] {
    return !Panel(kLinkStatusPanel).empty() && Panel(kLinkStatusPanel).back() == kNoContactStatus;
  }));

  // The link and the fan come back: the item again, panel 0 emptied.
  Answer(kAlarmSlot, kNoAlarmCode);
  SharedState.Connected = true;
  ASSERT_TRUE(WaitTakingStatus([&] { return PassWrites().back().arg1 == kItemLine1; }));
  ExpectWrite(PassWrites().back(), kItemLine1, kItemLine2);
  ASSERT_TRUE(WaitTakingStatus([&] { return Panel(kLinkStatusPanel).size() >= 3; }));
  const std::vector<std::string> expected{"", kNoContactStatus, ""};
  EXPECT_EQ(Panel(kLinkStatusPanel), expected);
}

// Values that the server has not given again for longer than they live: the sensor
// shows its no-data temperature and, since the alarm code has aged too, the worker has
// no contact although Connected still says yes (the poll stopped, or hangs in a
// request). Answered again, they show at once.
TEST_F(InChild, ValuesOlderThanTheirLifetimeAreNeverShownAsCurrent) {
  const ULONGLONG old = GetTickCount64() - kValueLifetimeMs - 1000;
  Answer(kTemperatureSlot, "20.5", old);
  SharedState.ItemValues.WriteNoData(kTemperatureSlot, "0.0");
  Answer(kAlarmSlot, "12", old);
  SharedState.DisplayDelay = 1;
  Select({kItem});
  StartWorker();
  ASSERT_TRUE(WaitTakingStatus([&] {
    return !Panel(kLinkStatusPanel).empty() && Panel(kLinkStatusPanel).back() == kNoContactStatus;
  }));
  for (const TVfdCall& write : PassWrites()) ExpectWrite(write, "No contact", "with T-Balancer");

  Answer(kAlarmSlot, kNoAlarmCode);
  ASSERT_TRUE(WaitTakingStatus([&] { return PassWrites().back().arg1 == kItemLine1; }));
  ExpectWrite(PassWrites().back(), kItemLine1, std::string("0.0") + kDegreeUnit);
  Answer(kTemperatureSlot, "20.5");
  ASSERT_TRUE(WaitTakingStatus([&] { return PassWrites().back().arg2 == kItemLine2; }));
}

TEST_F(InChild, LinkDownShowsNoContactOnceASecond) {
  SharedState.Connected = false;
  SharedState.DisplayDelay = 0;  // counts only while the link is up
  Select({kItem});
  StartWorker();
  ASSERT_TRUE(WaitForPassWrites(3));
  const std::vector<TVfdCall> writes = PassWrites();
  std::string intervals;
  for (std::size_t pass = 0; pass < 3; ++pass) {
    ExpectWrite(writes[pass], "No contact", "with T-Balancer");
    if (pass == 0) continue;
    const long long interval = writes[pass].timeMs - writes[pass - 1].timeMs;
    intervals += " " + std::to_string(interval);
    EXPECT_GE(interval, kRetryAtLeastMs);
  }
  Figure("link down: passes apart (ms):" + intervals);
  EXPECT_EQ(Panel(kLinkStatusPanel), std::vector<std::string>{kNoContactStatus});
  EXPECT_EQ(Panel(kDisplayStatusPanel), std::vector<std::string>{""});
}

// Runs with every open failing.
TEST_F(InChild, DisplayThatCannotBeOpenedIsTriedOnceASecond) {
  SharedState.ShowSplash = true;
  SharedState.DisplayDelay = 0;
  Select({kItem});
  StartWorker();
  const auto opens = [&] {
    std::vector<TVfdCall> found;
    for (const TVfdCall& call : WorkerCalls()) {
      if (call.function == kInit) found.push_back(call);
    }
    return found;
  };
  ASSERT_TRUE(WaitTakingStatus([&] { return opens().size() >= 4; }));
  const std::vector<TVfdCall> calls = WorkerCalls();
  // No splash; "Preparing" is sent all the same; then each pass asks and tries to open.
  ExpectCall(calls[0], kInit, kFalse);
  ExpectWrite(calls[1], kPreparingText, "", kFalse);
  for (std::size_t i = 2; i + 1 < calls.size(); i += 2) {
    ExpectCall(calls[i], kIsInited, kFalse);
    ExpectCall(calls[i + 1], kInit, kFalse);
  }
  const std::vector<TVfdCall> tries = opens();
  std::string intervals;
  for (std::size_t i = 2; i < tries.size(); ++i) {
    const long long interval = tries[i].timeMs - tries[i - 1].timeMs;
    intervals += " " + std::to_string(interval);
    EXPECT_GE(interval, kRetryAtLeastMs);
  }
  Figure("display closed: opens apart (ms):" + intervals);
  EXPECT_EQ(Panel(kDisplayStatusPanel), std::vector<std::string>{kCannotWriteToVfd});
  EXPECT_EQ(Panel(kLinkStatusPanel), std::vector<std::string>{""});
}

// Runs with the third write failing: "Preparing", the first pass, then the second.
TEST_F(InChild, FailedWriteClosesTheDisplayAndTheNextPassReopensIt) {
  SharedState.DisplayDelay = 1;
  Select({kItem});
  StartWorker();
  ASSERT_TRUE(WaitForPassWrites(3));
  ASSERT_TRUE(WaitTakingStatus([&] { return Panel(kDisplayStatusPanel).size() >= 3; }));
  const std::vector<TVfdCall> calls = WorkerCalls();
  ASSERT_GE(calls.size(), 10u);
  ExpectCall(calls[0], kInit, kTrue);
  ExpectWrite(calls[1], kPreparingText, "");
  ExpectCall(calls[2], kIsInited, kTrue);
  ExpectWrite(calls[3], kItemLine1, kItemLine2);
  ExpectCall(calls[4], kIsInited, kTrue);
  ExpectWrite(calls[5], kItemLine1, kItemLine2, kFalse);
  EXPECT_EQ(calls[6].function, kUninit);
  ExpectCall(calls[7], kIsInited, kFalse);
  ExpectCall(calls[8], kInit, kTrue);
  ExpectWrite(calls[9], kItemLine1, kItemLine2);
  const long long reopenMs = calls[8].timeMs - calls[5].timeMs;
  Figure("reopened " + std::to_string(reopenMs) + " ms after the failed write");
  EXPECT_GE(reopenMs, kRetryAtLeastMs);
  const std::vector<std::string> expected{"", kCannotWriteToVfd, ""};
  EXPECT_EQ(Panel(kDisplayStatusPanel), expected);
}

// A stop request cuts the splash short (the end of the program waits for the worker
// only so long); "Preparing" and one whole pass with its status texts still follow.
TEST_F(InChild, StopDuringTheSplashEndsItAndStillRunsOneWholePass) {
  SharedState.ShowSplash = true;
  SharedState.DisplayDelay = 100;
  Select({kItem});
  StartWorker();
  const TClock::time_point started = TClock::now();
  std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
  ASSERT_TRUE(worker);
  // The splash has begun.
  ASSERT_TRUE(test::WaitUntil([&] { return WorkerCalls().size() >= 2; }, kPassTimeoutMs));
  const TClock::time_point requested = TClock::now();
  worker->Terminate();
  ASSERT_TRUE(worker->WaitFor(kPassTimeoutMs));
  const long long endMs = TranscriptNow();
  const long long stopMs = MsSince(requested);
  worker.reset();
  TakeStatus();

  const std::vector<TVfdCall> calls = WorkerCalls();
  ASSERT_GE(calls.size(), 5u);
  const std::size_t splashSteps = calls.size() - 4;
  const std::vector<TScreenLines> steps =
      SplashSteps(kSplashLine1, MakeSplashLine2(kAuthorHomePage));
  EXPECT_LT(splashSteps, static_cast<std::size_t>(kSplashStepCount));
  ExpectCall(calls[0], kInit, kTrue);
  for (std::size_t k = 0; k < splashSteps && k < steps.size(); ++k) {
    SCOPED_TRACE("splash step " + std::to_string(k));
    ExpectWrite(calls[1 + k], steps[k].Line1, steps[k].Line2);
  }
  ExpectWrite(calls[1 + splashSteps], kPreparingText, "");
  ExpectCall(calls[2 + splashSteps], kIsInited, kTrue);
  ExpectWrite(calls.back(), kItemLine1, kItemLine2);
  EXPECT_EQ(Panel(kDisplayStatusPanel), std::vector<std::string>{""});
  EXPECT_EQ(Panel(kLinkStatusPanel), std::vector<std::string>{""});
  Figure("stop during the splash: " + std::to_string(splashSteps) +
         " of 48 steps shown; body ended " + std::to_string(stopMs) + " ms after the request (" +
         std::to_string(MsSince(started)) + " ms after the start)");
  // A wait would have lasted the ten seconds of the delay.
  EXPECT_LT(endMs - calls.back().timeMs, 1000);
  EXPECT_TRUE(test::WaitUntil([] { return SharedState.WorkThread.expired(); }, kEndTimeoutMs));
}

// Long delays, among them those whose doubling does not fit in 32 bits: one pass,
// then a wait that a stop request ends within a sleep; no busy loop.
TEST_F(InChild, StopDuringTheWaitEndsTheWorkerAtOnce) {
  constexpr std::int32_t kLongDelays[] = {10, 100, 1073741824,
                                          std::numeric_limits<std::int32_t>::max()};
  constexpr DWORD kWatchMs = 500;
  Select({kItem});
  for (const std::int32_t delay : kLongDelays) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    SharedState.DisplayDelay = delay;
    StartWorker();
    ASSERT_TRUE(WaitForPassWrites(1));
    Sleep(kWatchMs);
    EXPECT_EQ(PassWrites().size(), 1u);
    const std::size_t callsBefore = WorkerCalls().size();

    const long long stopMs = StopWorker();
    ASSERT_GE(stopMs, 0) << "the worker did not end";
    Figure("delay " + std::to_string(delay) + ": ended " + std::to_string(stopMs) +
           " ms after the stop request");
    EXPECT_EQ(WorkerCalls().size(), callsBefore);
    // The object went away with its body; a late stop request reaches nothing.
    EXPECT_TRUE(test::WaitUntil([] { return SharedState.WorkThread.expired(); }, kEndTimeoutMs));
    EXPECT_EQ(SharedState.WorkThread.lock(), nullptr);
  }
}

// A delay of 0 or below (a settings file may hold one; the window's control only
// allows 1 to 50 once it has been shown) must not make the worker spin: each pass
// still waits one sleep.
TEST_F(InChild, ADelayOfZeroOrBelowStillWaitsASleepAfterEveryPass) {
  constexpr std::int32_t kDelays[] = {0, -1, std::numeric_limits<std::int32_t>::min()};
  constexpr DWORD kWatchMs = 400;
  constexpr std::size_t kFewestPasses = 3;
  // One sleep, less the rounding of the transcript's stamps.
  constexpr long long kSleepAtLeastMs = kWaitSleepMs - 5;
  Select({kItem});
  for (const std::int32_t delay : kDelays) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    SharedState.DisplayDelay = delay;
    StartWorker();
    Sleep(kWatchMs);
    ASSERT_GE(StopWorker(), 0);
    const std::vector<TVfdCall> writes = PassWrites();
    ASSERT_GE(writes.size(), kFewestPasses);
    std::string intervals;
    for (std::size_t pass = 1; pass < writes.size(); ++pass) {
      const long long interval = writes[pass].timeMs - writes[pass - 1].timeMs;
      intervals += " " + std::to_string(interval);
      EXPECT_GE(interval, kSleepAtLeastMs) << "pass " << pass;
    }
    Figure("delay " + std::to_string(delay) + ": " + std::to_string(writes.size()) + " passes in " +
           std::to_string(kWatchMs) + " ms, apart (ms):" + intervals);
  }
}

// Runs with every write from the second on blocking for a second: the first pass's
// write is under way when shutdown comes.
TEST_F(InChild, ShutdownWaitsForABlockedWriteAndShutsTheWorkerOut) {
  SharedState.DisplayDelay = 1;
  Select({kItem});
  StartWorker();
  ASSERT_TRUE(WaitTakingStatus([&] {
    const std::vector<TVfdCall> calls = WorkerCalls();
    return calls.size() >= 3 && calls[2].function == kIsInited;
  }));
  Sleep(200);  // the worker is inside its write now

  // Shutdown, in its order, from this thread.
  if (auto worker = SharedState.WorkThread.lock()) worker->Terminate();
  StatusMailbox().Close();
  const TClock::time_point blanking = TClock::now();
  VfdLibrary.ShutdownBlank();
  const long long blankMs = MsSince(blanking);
  VfdLibrary.ShutdownRelease();
  ASSERT_TRUE(test::WaitUntil([] { return SharedState.WorkThread.expired(); }, kEndTimeoutMs));
  Sleep(300);  // room for a stray call to show up

  const std::vector<TVfdCall> calls = Calls();
  std::size_t blocked = calls.size();
  std::size_t blank = calls.size();
  for (std::size_t i = firstLine_; i < calls.size(); ++i) {
    if (calls[i].threadId == workerId_ && calls[i].function == kSetText &&
        calls[i].arg1 == kItemLine1 && blocked == calls.size()) {
      blocked = i;
    }
    if (calls[i].threadId == GetCurrentThreadId() && calls[i].function == kSetText) blank = i;
  }
  ASSERT_LT(blocked, calls.size());
  ASSERT_LT(blank, calls.size());
  ExpectWrite(calls[blocked], kItemLine1, kItemLine2);  // written: the display was still open
  ExpectWrite(calls[blank], "", "");
  EXPECT_LT(blocked, blank);
  // The blank entered the library only once the blocked write had returned.
  EXPECT_GE(calls[blank].timeMs, calls[blocked].timeMs + 1000);
  for (std::size_t i = blank; i < calls.size(); ++i) {
    EXPECT_NE(calls[i].threadId, workerId_) << calls[i].function << " after the blank";
  }
  ASSERT_EQ(calls.size(), blank + 2);
  EXPECT_EQ(calls.back().function, kUninit);
  // Nothing the worker posted after the close reaches the window.
  for (const auto& text : StatusMailbox().Take()) EXPECT_FALSE(text.has_value());
  Figure("shutdown's blank waited " + std::to_string(blankMs) +
         " ms (the blocked write, then its own blocked write)");
}

// ---------------------------------------------------------------------------
// The parent side: each case in a child process with the stand-in set up for it.

struct TChildCase {
  const char* Name;
  TEnvironment Settings;
};

const TChildCase kChildCases[] = {
    {"SplashThenPreparingThenTheFirstPassAtOnce", {}},
    {"NoSplashWhenSwitchedOff", {}},
    {"RotationShowsTheSelectedItemsInTurn", {}},
    {"AlarmOverridesTheItemAndNoContactOverridesTheAlarm", {}},
    {"ValuesOlderThanTheirLifetimeAreNeverShownAsCurrent", {}},
    {"LinkDownShowsNoContactOnceASecond", {}},
    {"DisplayThatCannotBeOpenedIsTriedOnceASecond", {{L"SG_VFD_INIT_FAIL", L"always"}}},
    {"FailedWriteClosesTheDisplayAndTheNextPassReopensIt", {{L"SG_VFD_WRITE_FAIL_AT", L"3"}}},
    {"StopDuringTheSplashEndsItAndStillRunsOneWholePass", {}},
    {"StopDuringTheWaitEndsTheWorkerAtOnce", {}},
    {"ADelayOfZeroOrBelowStillWaitsASleepAfterEveryPass", {}},
    {"ShutdownWaitsForABlockedWriteAndShutsTheWorkerOut",
     {{L"SG_VFD_WRITE_BLOCK_MS", L"1000"}, {L"SG_VFD_WRITE_BLOCK_FROM", L"2"}}},
};

struct TChildResult {
  DWORD exitCode = static_cast<DWORD>(-1);
  std::string output;
};

// This program's environment with `changes` made (names compared without case); an
// empty value removes the variable.
std::wstring EnvironmentBlock(const TEnvironment& changes) {
  std::map<std::wstring, std::wstring> merged;
  LPWCH inherited = GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; entry && *entry; entry += wcslen(entry) + 1) {
    const std::wstring line(entry);
    const std::size_t equals = line.find(L'=', 1);  // names like "=C:" start with '='
    if (equals != std::wstring::npos) merged[line.substr(0, equals)] = line.substr(equals + 1);
  }
  if (inherited) FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : changes) {
    for (auto it = merged.begin(); it != merged.end();) {
      it = _wcsicmp(it->first.c_str(), name.c_str()) == 0 ? merged.erase(it) : std::next(it);
    }
    if (!value.empty()) merged[name] = value;
  }
  std::wstring block;
  for (const auto& [name, value] : merged) block += name + L"=" + value + L'\0';
  block += L'\0';
  return block;
}

// Starts this program again with one InChild case, its output going to a file.
TChildResult RunChild(const TChildCase& childCase, const test::TTempFolder& folder) {
  TEnvironment environment = test::VfdStandInEnvironment(folder.File(L"transcript.txt"));
  for (const wchar_t* name :
       {L"SG_VFD_INIT_FAIL", L"SG_VFD_WRITE_FAIL_AT", L"SG_VFD_WRITE_FAIL_EVERY",
        L"SG_VFD_WRITE_BLOCK_MS", L"SG_VFD_WRITE_BLOCK_FROM"}) {
    environment[name] = L"";  // none of the caller's own settings
  }
  for (const auto& [name, value] : childCase.Settings) environment[name] = value;
  environment[kChildVariable] = L"1";

  // The child inherits only its output file.
  const std::wstring outputPath = folder.File(L"output.txt");
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE rawOutput =
      CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  TChildResult result;
  if (rawOutput == INVALID_HANDLE_VALUE) {
    result.output = "cannot create the output file";
    return result;
  }
  THandle output(rawOutput);
  std::wstring block = EnvironmentBlock(environment);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output.Get();
  startup.hStdError = output.Get();
  const std::wstring program = test::BinFolder() + L"vfd_worker_tests.exe";
  std::wstring commandLine =
      L"\"" + program + L"\" --gtest_filter=InChild." + test::Wide(childCase.Name);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process)) {
    result.output = "CreateProcess failed, error " + std::to_string(GetLastError());
    return result;
  }
  THandle processHandle(process.hProcess);
  THandle threadHandle(process.hThread);
  if (WaitForSingleObject(processHandle.Get(), kChildTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(processHandle.Get(), 1);
    WaitForSingleObject(processHandle.Get(), INFINITE);
  }
  GetExitCodeProcess(processHandle.Get(), &result.exitCode);
  output.Reset();
  result.output = test::ReadFileBytes(outputPath);
  return result;
}

class WorkerTest : public ::testing::TestWithParam<TChildCase> {};

TEST_P(WorkerTest, InChildProcess) {
  if (InChildProcess()) GTEST_SKIP() << "the parent's side";
  test::TTempFolder folder;
  const TChildResult child = RunChild(GetParam(), folder);
  std::istringstream lines(child.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kFigureMark, 0) == 0) std::cout << line << std::endl;
  }
  // The case ran to its end and passed; it was not skipped or filtered away.
  const bool passed = child.output.find("[  PASSED  ] 1 test") != std::string::npos;
  EXPECT_TRUE(child.exitCode == 0 && passed) << "exit code " << child.exitCode << "\n"
                                             << child.output;
}

std::string CaseName(const ::testing::TestParamInfo<TChildCase>& param) { return param.param.Name; }

INSTANTIATE_TEST_SUITE_P(Worker, WorkerTest, ::testing::ValuesIn(kChildCases), CaseName);

}  // namespace
}  // namespace vantorel
