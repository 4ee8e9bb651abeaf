// The call gate of the display library, with a recording fake in place of the DLL.
#include "vfd/vfd_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

// The fake library records calls; a write or a release may be held until the test
// lets it go.
struct TFakeLibrary {
  std::mutex lock;
  std::vector<std::string> calls;
  std::atomic<bool> open{false};
  std::atomic<bool> holdWrites{false};
  std::atomic<bool> writeEntered{false};
  std::atomic<bool> holdUninit{false};

  void Record(std::string call) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

TFakeLibrary* fake = nullptr;

unsigned char FakeInit(int type, int reserved) {
  fake->Record("Init " + std::to_string(type) + " " + std::to_string(reserved));
  fake->open = true;
  return 1;
}
unsigned char FakeIsInited() {
  fake->Record("IsInited");
  return fake->open ? 0x80 : 0;  // any non-zero byte is true
}
unsigned char FakeSetText(const char* upper, const char* lower) {
  fake->writeEntered = true;
  while (fake->holdWrites) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fake->Record(std::string("SetText '") + upper + "' '" + lower + "'");
  return fake->open ? 1 : 0;
}
void FakeUninit() {
  while (fake->holdUninit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fake->Record("Uninit");
  fake->open = false;
}

class VfdLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = &library_; }
  void TearDown() override { fake = nullptr; }
  static TVfdFunctions All() { return {&FakeInit, &FakeIsInited, &FakeSetText, &FakeUninit}; }
  TFakeLibrary library_;
};

TEST_F(VfdLibraryTest, PassesCallsAndResultsThrough) {
  TVfdLibrary vfd(All());
  EXPECT_FALSE(vfd.IsInited());
  EXPECT_FALSE(vfd.SetText("a", "b"));
  EXPECT_TRUE(vfd.Init());
  EXPECT_TRUE(vfd.IsInited());
  EXPECT_TRUE(vfd.SetText("Preparing", ""));
  vfd.Uninit();
  const std::vector<std::string> expected{"IsInited",
                                          "SetText 'a' 'b'",
                                          "Init 4 0",
                                          "IsInited",
                                          "SetText 'Preparing' ''",
                                          "Uninit"};
  EXPECT_EQ(library_.Calls(), expected);
}

TEST_F(VfdLibraryTest, MissingFunctionsAnswerLikeADisplayThatCannotBeOpened) {
  TVfdLibrary none;
  EXPECT_FALSE(none.Init());
  EXPECT_FALSE(none.IsInited());
  EXPECT_FALSE(none.SetText("a", "b"));
  none.Uninit();
  none.ShutdownBlank();
  none.ShutdownRelease();
  EXPECT_TRUE(library_.Calls().empty());
}

TEST_F(VfdLibraryTest, ShutdownBlanksReleasesAndShutsTheWorkerOut) {
  TVfdLibrary vfd(All());
  ASSERT_TRUE(vfd.Init());
  vfd.ShutdownBlank();
  vfd.ShutdownRelease();
  EXPECT_TRUE(vfd.Closed());
  // Whatever the worker tries afterwards stays outside the library.
  EXPECT_FALSE(vfd.Init());
  EXPECT_FALSE(vfd.IsInited());
  EXPECT_FALSE(vfd.SetText("late", "write"));
  vfd.Uninit();
  const std::vector<std::string> expected{"Init 4 0", "SetText '' ''", "Uninit"};
  EXPECT_EQ(library_.Calls(), expected);
  // A second close after a failed settings save runs both steps again.
  vfd.ShutdownBlank();
  vfd.ShutdownRelease();
  EXPECT_EQ(library_.Calls().size(), 5u);
}

TEST_F(VfdLibraryTest, ShutdownWaitsForAWriteInProgressAndComesAfterIt) {
  TVfdLibrary vfd(All());
  ASSERT_TRUE(vfd.Init());
  library_.holdWrites = true;
  std::atomic<bool> shutdownDone{false};
  std::thread worker([&] {
    vfd.SetText("worker", "write");
    while (!shutdownDone) std::this_thread::yield();
    // The worker's next pass finds the gate closed.
    vfd.IsInited();
    vfd.Init();
    vfd.SetText("next", "pass");
  });
  while (!library_.writeEntered) std::this_thread::yield();
  std::thread shutdown([&] {
    vfd.ShutdownBlank();
    vfd.ShutdownRelease();
    shutdownDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  library_.holdWrites = false;
  worker.join();
  shutdown.join();
  const std::vector<std::string> expected{"Init 4 0", "SetText 'worker' 'write'", "SetText '' ''",
                                          "Uninit"};
  EXPECT_EQ(library_.Calls(), expected);
}

// Waits up to a few seconds for `condition`; a wait that runs out is a failure of the
// case, not a hang.
template <typename TCondition>
bool WaitUntil(TCondition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The vendor's library may never return from a call. Shutdown then leaves out the
// blank and the release instead of waiting for good, and the worker's later calls
// stay outside.
TEST_F(VfdLibraryTest, ShutdownGivesUpOnAWorkerCallThatDoesNotReturn) {
  constexpr std::chrono::milliseconds kShortWait{50};
  TVfdLibrary vfd(All());
  ASSERT_TRUE(vfd.Init());
  library_.holdWrites = true;
  std::thread worker([&] {
    vfd.SetText("stuck", "write");
    vfd.Uninit();
    vfd.SetText("next", "pass");
  });
  ASSERT_TRUE(WaitUntil([&] { return library_.writeEntered.load(); }));

  std::atomic<bool> returned{false};
  bool blanked = true;
  bool released = true;
  std::thread shutdown([&] {
    blanked = vfd.ShutdownBlank(kShortWait);
    released = vfd.ShutdownRelease(kShortWait);
    returned = true;
  });
  // Shutdown comes back while the worker's call still hangs.
  const bool returnedDuringTheCall = WaitUntil([&] { return returned.load(); });
  const std::vector<std::string> callsMeanwhile = library_.Calls();
  // The call comes back after all (also when the case has failed already, so that
  // it ends): the worker goes no further, and a later close blanks and releases.
  library_.holdWrites = false;
  shutdown.join();
  worker.join();
  EXPECT_TRUE(returnedDuringTheCall);
  EXPECT_FALSE(blanked);
  EXPECT_FALSE(released);
  EXPECT_TRUE(vfd.Closed());
  EXPECT_EQ(callsMeanwhile, std::vector<std::string>{"Init 4 0"});
  EXPECT_TRUE(vfd.ShutdownBlank(kShortWait));
  EXPECT_TRUE(vfd.ShutdownRelease(kShortWait));
  const std::vector<std::string> expected{"Init 4 0", "SetText 'stuck' 'write'", "SetText '' ''",
                                          "Uninit"};
  EXPECT_EQ(library_.Calls(), expected);
}

// While shutdown waits for the gate, the worker's call in progress ends and the
// worker at once tries its next one: that one must not slip in before the blank.
TEST_F(VfdLibraryTest, OnceShutdownHasBegunTheWorkerStartsNoNewCall) {
  TVfdLibrary vfd(All());
  ASSERT_TRUE(vfd.Init());
  library_.holdWrites = true;
  std::atomic<bool> secondWritten{true};
  std::thread worker([&] {
    vfd.SetText("first", "write");
    secondWritten = vfd.SetText("second", "write");
  });
  ASSERT_TRUE(WaitUntil([&] { return library_.writeEntered.load(); }));
  std::thread shutdown([&] {
    vfd.ShutdownBlank();
    vfd.ShutdownRelease();
  });
  // The gate is closed as soon as shutdown begins, while the first write still runs.
  const bool closedDuringTheWrite = WaitUntil([&] { return vfd.Closed(); });
  library_.holdWrites = false;
  worker.join();
  shutdown.join();
  EXPECT_TRUE(closedDuringTheWrite);
  EXPECT_FALSE(secondWritten);
  const std::vector<std::string> expected{"Init 4 0", "SetText 'first' 'write'", "SetText '' ''",
                                          "Uninit"};
  EXPECT_EQ(library_.Calls(), expected);
}

// Shutdown's own blank or release may block too (the control program is busy with its
// own end of the session, say). The take-down runs them on a helper thread: the
// caller is back within the bound, and the helper finishes on its own once the
// library returns.
TEST_F(VfdLibraryTest, TakeDownComesBackInTimeWhicheverCallBlocks) {
  constexpr std::chrono::milliseconds kShortWait{100};
  struct TCase {
    const char* label;
    bool blankBlocks;
    bool releaseBlocks;
  };
  const TCase cases[] = {
      {"nothing blocks", false, false},
      {"the blank blocks", true, false},
      {"the release blocks", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TFakeLibrary library;
    fake = &library;
    TVfdLibrary vfd(All());
    ASSERT_TRUE(vfd.Init());
    library.holdWrites = c.blankBlocks;
    library.holdUninit = c.releaseBlocks;
    const bool blocks = c.blankBlocks || c.releaseBlocks;

    const auto start = std::chrono::steady_clock::now();
    const bool inTime = vfd.TakeDown(kShortWait);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(inTime, !blocks);
    EXPECT_LT(took, std::chrono::seconds(5)) << "the caller waited for the blocked call";
    EXPECT_EQ(vfd.TakeDownRunning(), blocks);
    EXPECT_TRUE(vfd.Closed());
    // A take-down asked for while the last one hangs starts no second one.
    if (blocks) {
      EXPECT_FALSE(vfd.TakeDown(kShortWait));
    }
    // The worker stays shut out meanwhile.
    EXPECT_FALSE(vfd.SetText("worker", "write"));

    library.holdWrites = false;
    library.holdUninit = false;
    ASSERT_TRUE(WaitUntil([&] { return !vfd.TakeDownRunning(); }));
    const std::vector<std::string> expected{"Init 4 0", "SetText '' ''", "Uninit"};
    EXPECT_EQ(library.Calls(), expected);
    fake = &library_;
  }
}

// A worker call that does not come back keeps the gate: the helper leaves both calls
// out once its wait for the gate runs out, and ends.
TEST_F(VfdLibraryTest, TakeDownLeavesTheDisplayToAWorkerCallThatDoesNotReturn) {
  constexpr std::chrono::milliseconds kShortWait{50};
  TVfdLibrary vfd(All());
  ASSERT_TRUE(vfd.Init());
  library_.holdWrites = true;
  std::thread worker([&] { vfd.SetText("stuck", "write"); });
  ASSERT_TRUE(WaitUntil([&] { return library_.writeEntered.load(); }));
  const auto start = std::chrono::steady_clock::now();
  vfd.TakeDown(kShortWait);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const bool helperEnded = WaitUntil([&] { return !vfd.TakeDownRunning(); });
  const std::vector<std::string> callsMeanwhile = library_.Calls();
  library_.holdWrites = false;
  worker.join();
  EXPECT_TRUE(helperEnded);
  EXPECT_EQ(callsMeanwhile, std::vector<std::string>{"Init 4 0"});
  // The worker's write was the last call: the helper made none after it.
  const std::vector<std::string> expected{"Init 4 0", "SetText 'stuck' 'write'"};
  EXPECT_EQ(library_.Calls(), expected);
}

TEST_F(VfdLibraryTest, ReopeningLetsANewWorkerIn) {
  TVfdLibrary vfd(All());
  ASSERT_TRUE(vfd.ShutdownBlank());
  ASSERT_TRUE(vfd.ShutdownRelease());
  EXPECT_FALSE(vfd.Init());
  vfd.Reopen();
  EXPECT_FALSE(vfd.Closed());
  EXPECT_TRUE(vfd.Init());
  EXPECT_TRUE(vfd.SetText("again", ""));
  const std::vector<std::string> expected{"SetText '' ''", "Uninit", "Init 4 0",
                                          "SetText 'again' ''"};
  EXPECT_EQ(library_.Calls(), expected);
}

TEST_F(VfdLibraryTest, BindingAgainOpensTheGate) {
  TVfdLibrary vfd;
  vfd.ShutdownBlank();
  vfd.Bind(All());
  EXPECT_FALSE(vfd.Closed());
  EXPECT_TRUE(vfd.Init());
}

// The gate seen from outside, on a clock the test moves: what a look finds and asks
// for, and what the gate tells the watcher.
class VfdLibraryWatchTest : public VfdLibraryTest {
 protected:
  using TLook = TVfdLibrary::TLook;
  using ms = std::chrono::milliseconds;

  void SetUp() override {
    VfdLibraryTest::SetUp();
    vfd_.Bind(All());
    nowMs_ = 100000;
    vfd_.SetClock(&Now);
    vfd_.SetCallWatch(&CountTell, &tells_);
  }
  static ms Now() { return ms(nowMs_.load()); }
  static void CountTell(void* tells) { ++*static_cast<std::atomic<int>*>(tells); }

  // One look, and what it should find.
  struct TStep {
    long long advanceMs;  // the clock moves on by this much first
    TLook look;
    bool stuck;
    std::optional<long long> lookAgainInMs;
  };
  void Look(const TStep& step) {
    nowMs_ += step.advanceMs;
    const TVfdLibrary::TCallLook found = vfd_.LookAtCall(step.look);
    EXPECT_EQ(found.Stuck, step.stuck);
    EXPECT_EQ(
        found.LookAgainIn ? std::optional<long long>(found.LookAgainIn->count()) : std::nullopt,
        step.lookAgainInMs);
  }

  TVfdLibrary vfd_;
  static inline std::atomic<long long> nowMs_{0};
  std::atomic<int> tells_{0};
};

// With nothing in the library, a look after a sign of life looks again a stuck call's
// time on; one that came due leaves it to the next call, which tells once.
TEST_F(VfdLibraryWatchTest, WithNoCallInTheLibraryTheNextCallOrTheTimeDueTells) {
  struct TCase {
    const char* label;
    std::vector<TStep> looks;
    int tellsAtTheNextCalls;
  };
  const TCase cases[] = {
      {"after a sign of life", {{0, TLook::AfterActivity, false, 5000}}, 0},
      {"when due", {{0, TLook::WhenDue, false, std::nullopt}}, 1},
      {"when due, then a sign of life: the look due again instead",
       {{0, TLook::WhenDue, false, std::nullopt}, {10, TLook::AfterActivity, false, 5000}},
       0},
      {"a long time on, nothing else", {{600000, TLook::WhenDue, false, std::nullopt}}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    tells_ = 0;
    for (const TStep& step : c.looks) Look(step);
    EXPECT_EQ(tells_, 0);
    // Two calls: only the first tells.
    vfd_.IsInited();
    vfd_.SetText("next", "pass");
    EXPECT_EQ(tells_, c.tellsAtTheNextCalls);
  }
}

// A call counts as stuck from five seconds in the library on, looked at again when it
// would become so; its end tells once, whichever call hangs (the worker's write or
// shutdown's blank), also when it was looked at several times while stuck.
TEST_F(VfdLibraryWatchTest, ACallCountsAsStuckFromFiveSecondsOnAndItsEndTells) {
  struct TCase {
    const char* label;
    std::function<void()> call;
  };
  const TCase cases[] = {
      {"the worker's write", [this] { vfd_.SetText("stuck", "write"); }},
      {"shutdown's blank", [this] { vfd_.ShutdownBlank(std::chrono::seconds(10)); }},
  };
  const std::vector<TStep> looks = {
      {0, TLook::AfterActivity, false, 5000},
      {2000, TLook::WhenDue, false, 3000},
      {2999, TLook::AfterActivity, false, 1},
      {1, TLook::WhenDue, true, std::nullopt},
      {60000, TLook::AfterActivity, true, std::nullopt},
      {1, TLook::WhenDue, true, std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    vfd_.Reopen();
    tells_ = 0;
    library_.writeEntered = false;
    library_.holdWrites = true;
    std::thread caller(c.call);
    ASSERT_TRUE(WaitUntil([&] { return library_.writeEntered.load(); }));
    for (const TStep& step : looks) Look(step);
    const int tellsWhileStuck = tells_;
    library_.holdWrites = false;
    caller.join();
    EXPECT_EQ(tellsWhileStuck, 0);
    EXPECT_EQ(tells_, 1);
    // Back: nothing stuck, and the next look after a sign of life as with no call.
    Look({0, TLook::AfterActivity, false, 5000});
  }
}

// A call that comes back before it counts as stuck tells nothing; a look then finds
// the gate free.
TEST_F(VfdLibraryWatchTest, ACallThatReturnsInTimeTellsNothing) {
  library_.holdWrites = true;
  std::thread caller([this] { vfd_.SetText("slow", "write"); });
  ASSERT_TRUE(WaitUntil([&] { return library_.writeEntered.load(); }));
  Look({4000, TLook::WhenDue, false, 1000});
  library_.holdWrites = false;
  caller.join();
  EXPECT_EQ(tells_, 0);
  Look({1000, TLook::WhenDue, false, std::nullopt});
}

// The names a 32-bit vendor library may export each function under, plain first.
TEST(VfdExportNames, PlainThenTheDecoratedForms) {
  struct TCase {
    const char* name;
    int argumentBytes;
    std::vector<std::string> names;
  };
  const TCase cases[] = {
      {kVfdInitName,
       kVfdInitArgumentBytes,
       {"iMONVFD_Init", "_iMONVFD_Init@8", "iMONVFD_Init@8", "_iMONVFD_Init"}},
      {kVfdIsInitedName,
       kVfdIsInitedArgumentBytes,
       {"iMONVFD_IsInited", "_iMONVFD_IsInited@0", "iMONVFD_IsInited@0", "_iMONVFD_IsInited"}},
      {kVfdSetTextName,
       kVfdSetTextArgumentBytes,
       {"iMONVFD_SetText", "_iMONVFD_SetText@8", "iMONVFD_SetText@8", "_iMONVFD_SetText"}},
      {kVfdUninitName,
       kVfdUninitArgumentBytes,
       {"iMONVFD_Uninit", "_iMONVFD_Uninit@0", "iMONVFD_Uninit@0", "_iMONVFD_Uninit"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(VfdExportNames(c.name, c.argumentBytes), c.names) << c.name;
  }
}

}  // namespace
}  // namespace vantorel
