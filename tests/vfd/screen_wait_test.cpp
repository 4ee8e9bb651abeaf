#include "vfd/screen_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/vfd/fake_time.h"
#include "tests/vfd/rotation_fixture.h"

namespace vantorel {
namespace {

using namespace test;

struct TWaitCase {
  bool VfdUsable;
  bool Connected;
  std::int32_t Delay;
  std::int64_t Ms;
};

TEST(WaitLengthTest, DelayOnlyCountsWhileDisplayAndLinkWork) {
  const std::vector<TWaitCase> cases = {
      {true, true, 10, 1000},
      {true, true, 1, 100},
      {true, true, 50, 5000},
      {true, true, 0, 50},  // never below one sleep: no spinning
      {true, true, -1, 50},
      {true, true, INT32_MIN, 50},
      {true, true, INT32_MAX, 214748364700LL},  // no wrap to a negative length
      {false, true, 10, 1000},
      {true, false, 10, 1000},
      {false, false, 10, 1000},
      {false, true, 0, 1000},
      {true, false, -5, 1000},
      {false, true, INT32_MAX, 1000},
  };
  for (const TWaitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "usable " << c.VfdUsable << " connected " << c.Connected
                                    << " delay " << c.Delay);
    EXPECT_EQ(WaitLengthMs(c.VfdUsable, c.Connected, c.Delay), c.Ms);
  }
}

class RunWaitTest : public RotationTest {
 protected:
  std::int64_t Wait(bool vfdUsable, const std::function<void()>& afterSleep = {}) {
    // The verdict on the link is taken when the wait starts, as the worker takes it.
    return RunWait(vfdUsable, state_.Connected.load(), state_, time_.Clock(),
                   time_.Sleeper([&](int) {
                     if (afterSleep) afterSleep();
                   }),
                   [&] {
                     ++stopChecks_;
                     return stopAfter_ && time_.Sleeps().size() >= *stopAfter_;
                   });
  }
  const std::vector<int>& Sleeps() const { return time_.Sleeps(); }

  TFakeTime time_;
  int stopChecks_ = 0;
  std::optional<std::size_t> stopAfter_;
};

TEST_F(RunWaitTest, SleepsInFiftyMillisecondSteps) {
  EXPECT_EQ(Wait(true), 20);
  EXPECT_EQ(Sleeps(), std::vector<int>(20, 50));
  EXPECT_EQ(stopChecks_, 20);  // before every sleep
}

TEST_F(RunWaitTest, OneSecondWhileDisplayOrLinkIsDown) {
  state_.DisplayDelay = 50;
  EXPECT_EQ(Wait(false), 20);
  state_.Connected = false;
  EXPECT_EQ(Wait(true), 20);
}

TEST_F(RunWaitTest, ADelayOfZeroOrBelowStillWaitsOneSleep) {
  for (std::int32_t delay : {0, -1, INT32_MIN}) {
    state_.DisplayDelay = delay;
    EXPECT_EQ(Wait(true), 1) << "delay " << delay;
  }
  EXPECT_EQ(Sleeps(), std::vector<int>(3, 50));
}

TEST_F(RunWaitTest, StopRequestEndsTheWaitBeforeTheNextSleep) {
  stopAfter_ = 3;
  EXPECT_EQ(Wait(true), 3);
  stopAfter_ = 0;
  EXPECT_EQ(Wait(false), 0);
  state_.DisplayDelay = 0;
  EXPECT_EQ(Wait(true), 0);  // not even the one sleep of the shortest wait
}

TEST_F(RunWaitTest, DelayChangedDuringTheWaitCountsAtOnce) {
  state_.DisplayDelay = 50;
  EXPECT_EQ(Wait(true, [&] { state_.DisplayDelay = 1; }), 2);
  state_.DisplayDelay = 1;
  EXPECT_EQ(Wait(true, [&] { state_.DisplayDelay = 3; }), 6);
  // Shortened below what has already passed: the wait ends at once.
  state_.DisplayDelay = 10;
  const std::size_t before = Sleeps().size();
  EXPECT_EQ(Wait(true,
                 [&] {
                   if (Sleeps().size() - before == 4) state_.DisplayDelay = 1;
                 }),
            4);
}

TEST_F(RunWaitTest, LinkLostDuringTheWaitDoesNotShortenIt) {
  // The kind of wait is chosen once, when it starts; only the screen's own verdict
  // (below) ends it early.
  state_.DisplayDelay = 30;
  EXPECT_EQ(Wait(true, [&] { state_.Connected = false; }), 60);
}

// The wait ends after the first sleep at which the screen is found outdated, never
// before its first sleep, and the stop request still comes first.
TEST_F(RunWaitTest, AnOutdatedScreenEndsTheWaitAfterTheSleepThatFoundIt) {
  struct TCase {
    const char* Label;
    std::int32_t Delay;
    bool VfdUsable;
    std::optional<std::size_t> OutdatedFromSleep;  // outdated once this many sleeps are made
    std::optional<std::size_t> StopAfter;
    std::int64_t Sleeps;
  };
  const TCase cases[] = {
      {"never outdated: the whole delay", 300, true, std::nullopt, std::nullopt, 600},
      {"outdated in the first sleep", 300, true, 1, std::nullopt, 1},
      {"outdated in the seventh sleep", 300, true, 7, std::nullopt, 7},
      // Stopped after a thousand sleeps, should it not end.
      {"the longest delay, outdated in the third sleep", INT32_MAX, true, 3, 1000, 3},
      {"outdated from the start: still one sleep", 300, true, 0, std::nullopt, 1},
      {"outdated at the start of a zero delay's one sleep", 0, true, 0, std::nullopt, 1},
      {"the retry wait too", 300, false, 4, std::nullopt, 4},
      {"a stop before the change", 300, true, 7, 5, 5},
      {"a stop together with it", 300, true, 7, 7, 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    state_.DisplayDelay = c.Delay;
    stopAfter_ = c.StopAfter;
    const std::size_t before = Sleeps().size();
    int asked = 0;
    const std::int64_t made = RunWait(
        c.VfdUsable, true, state_, time_.Clock(), time_.Sleeper(),
        [&] { return stopAfter_ && Sleeps().size() - before >= *stopAfter_; },
        [&] {
          ++asked;
          return c.OutdatedFromSleep && Sleeps().size() - before >= *c.OutdatedFromSleep;
        });
    EXPECT_EQ(made, c.Sleeps);
    // Asked after every sleep but the last of a wait that ran out or was stopped.
    EXPECT_GE(asked + 1, made);
    EXPECT_LE(asked, made);
  }
}

// The worker's passes and waits on one scripted clock, with a poll every two seconds
// that answers every value but the silent ones: each case changes what the server
// gives from one poll on, and the screen that shows it must follow within one sleep,
// whatever the delay. A delay of 300 (30 s) and the largest one, as a settings file
// may hold them (nothing brings them into the window's range before it is shown).
class ScreenWaitTest : public RotationTest {
 protected:
  static constexpr std::uint64_t kPollEveryMs = 2000;
  static constexpr std::uint64_t kRunForMs = 60000;

  struct TWritten {
    std::uint64_t AtMs;
    TScreenLines Lines;
  };

  std::uint64_t ValuesNow() const {
    return kAnsweredAt + static_cast<std::uint64_t>(time_.NowUs() - startUs_) / 1000;
  }

  // Back to the fixture's values and a fresh clock, for the next case.
  void Restart() {
    state_.Reset();
    FillValues();
    rotation_ = TDisplayRotation();
    time_ = TFakeTime();
    startUs_ = time_.NowUs();
    silent_.clear();
    change_ = nullptr;
    changedAtMs_.reset();
    agedAtMs_.reset();
    written_.clear();
  }

  // What the server gives from the poll at `fromMs` (after the start) on.
  void ChangeAt(std::uint64_t fromMs, std::function<void()> change) {
    changeFromMs_ = kAnsweredAt + fromMs;
    change_ = std::move(change);
  }

  // A poll pass, taking no time: the change once due, then every answering value
  // answered again with what the server holds.
  void Poll() {
    const std::uint64_t now = ValuesNow();
    if (change_ && now >= changeFromMs_) {
      change_();
      change_ = nullptr;
      changedAtMs_ = now;
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (std::find(silent_.begin(), silent_.end(), slot) != silent_.end()) continue;
      if (!state_.ItemValues.Read(slot).empty()) {
        state_.ItemValues.Write(slot, state_.ItemValues.Read(slot), now);
      }
    }
  }

  // Passes and waits as the worker runs them, until the time is up.
  void Run() {
    const std::uint64_t end = kAnsweredAt + kRunForMs;
    std::uint64_t nextPoll = kAnsweredAt + kPollEveryMs;
    const TSleeper sleeper = time_.Sleeper([&](int) {
      if (ValuesNow() >= nextPoll) {
        Poll();
        nextPoll += kPollEveryMs;
      }
      // The first moment at which a shown value is no longer current.
      if (!agedAtMs_ && !state_.ItemValues.CurrentAt(kTemperatureSlot, ValuesNow())) {
        agedAtMs_ = ValuesNow();
      }
    });
    while (ValuesNow() < end) {
      rotation_.PrepareTexts(state_, ValuesNow());
      rotation_.FinishTexts(true, state_, ValuesNow());
      written_.push_back({ValuesNow(), rotation_.Lines()});
      RunWait(
          true, rotation_.Contact(), state_, time_.Clock(), sleeper,
          [&] { return ValuesNow() >= end; },
          [&] { return rotation_.Outdated(state_, ValuesNow()); });
    }
  }

  // The first screen written at or after `fromMs` whose upper line is `line1`.
  std::optional<TWritten> FirstWritten(const std::string& line1, std::uint64_t fromMs) const {
    for (const TWritten& written : written_) {
      if (written.AtMs >= fromMs && written.Lines.Line1 == line1) return written;
    }
    return std::nullopt;
  }

  TFakeTime time_;
  std::int64_t startUs_ = time_.NowUs();
  std::vector<int> silent_;
  std::uint64_t changeFromMs_ = 0;
  std::function<void()> change_;
  std::optional<std::uint64_t> changedAtMs_;
  std::optional<std::uint64_t> agedAtMs_;
  std::vector<TWritten> written_;
};

TEST_F(ScreenWaitTest, AlarmsAndNoContactReachTheScreenWithinAStepOfThePollThatReadsThem) {
  struct TCase {
    const char* Label;
    std::int32_t Delay;
    std::function<void(TSharedState&)> Change;
    TScreenLines Shown;
  };
  const TCase cases[] = {
      {"delay 300, an alarm",
       300,
       [](TSharedState& state) { state.ItemValues.Write(kAlarmSlot, "12", 0); },
       {"Hardware error:", "Flow error"}},
      {"the largest delay, an alarm",
       INT32_MAX,
       [](TSharedState& state) { state.ItemValues.Write(kAlarmSlot, "12", 0); },
       {"Hardware error:", "Flow error"}},
      {"the largest delay, the link lost",
       INT32_MAX,
       [](TSharedState& state) { state.Connected = false; },
       {"No contact", "with T-Balancer"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    Restart();
    state_.DisplayDelay = c.Delay;
    SelectOnly({0, 4});
    // Raised on the server 7.3 s in; the poll 8 s in reads it.
    ChangeAt(7300, [&] { c.Change(state_); });
    Run();
    ASSERT_TRUE(changedAtMs_);
    const std::optional<TWritten> shown = FirstWritten(c.Shown.Line1, *changedAtMs_);
    ASSERT_TRUE(shown) << "not on the screen within " << kRunForMs << " ms";
    EXPECT_EQ(shown->Lines.Line2, c.Shown.Line2);
    EXPECT_LE(shown->AtMs - *changedAtMs_, static_cast<std::uint64_t>(kWaitSleepMs));
    // Nothing in between: the screen before it is the item's.
    EXPECT_EQ(written_.front().Lines.Line1, "S0");
  }
}

// A shown value that the server no longer gives leaves the screen within a step of
// the moment it stops being current, at the largest delay; the screen after it shows
// the value's no-data text.
TEST_F(ScreenWaitTest, AShownValueThatAgesLeavesTheScreenWithinAStepAtTheLargestDelay) {
  state_.DisplayDelay = INT32_MAX;
  state_.ItemValues.WriteNoData(kTemperatureSlot, "0.0");
  SelectOnly({0});
  silent_ = {kTemperatureSlot};
  Run();
  ASSERT_TRUE(agedAtMs_);
  const std::optional<TWritten> after = FirstWritten("S0", *agedAtMs_);
  ASSERT_TRUE(after) << "no screen after the value aged";
  EXPECT_EQ(after->Lines.Line2, "0.0" + kUnit);
  EXPECT_LE(after->AtMs - *agedAtMs_, static_cast<std::uint64_t>(kWaitSleepMs));
  // Before, the value; after it, only the no-data text, one screen and no more
  // (nothing else changed).
  EXPECT_EQ(written_.front().Lines.Line2, "20.5" + kUnit);
  EXPECT_EQ(written_.size(), 2u);
}

// However much longer than asked each sleep lasts, a wait ends within one sleep after
// its length by the clock: the overshoots of its sleeps do not add up.
TEST(WaitClockTest, WaitsKeepTheirLengthWhenSleepsLastLonger) {
  struct TLengthCase {
    bool VfdUsable;
    std::int32_t Delay;
  };
  const TLengthCase lengths[] = {{true, 1},  {true, 5}, {true, 10},
                                 {true, 50}, {true, 0}, {false, 10}};
  for (const TSleeperCase& sleeper : kSleepers) {
    for (const TLengthCase& length : lengths) {
      SCOPED_TRACE(testing::Message() << sleeper.Label << "; delay " << length.Delay
                                      << (length.VfdUsable ? "" : ", display down"));
      TSharedState state;
      state.Connected = true;
      state.DisplayDelay = length.Delay;
      TFakeTime time(sleeper.Sleep);
      const std::int64_t start = time.NowUs();
      RunWait(length.VfdUsable, true, state, time.Clock(), time.Sleeper(), [] { return false; });
      const std::int64_t dwellUs = time.NowUs() - start;
      const std::int64_t wantedUs = WaitLengthMs(length.VfdUsable, true, length.Delay) * 1000;
      EXPECT_GE(dwellUs, wantedUs);
      EXPECT_LT(dwellUs, wantedUs + kWaitSleepMs * 1000);
      for (int ms : time.Sleeps()) EXPECT_LE(ms, kWaitSleepMs);
    }
  }
}

struct TJumpingWaitCase {
  const char* Label;
  std::vector<TJump> Jumps;
  std::int64_t DwellMs;  // by the time that really passed
};

// A clock that goes back behind the wait's start starts the wait over, so the item
// stays at most what had passed longer; one that goes back less stretches the wait
// by the jump, and one that goes forward cuts it short or ends it.
TEST(WaitClockTest, AWaitSurvivesAClockThatJumps) {
  const std::vector<TJumpingWaitCase> cases = {
      {"no jump", {}, 1000},
      {"back 5 s after 200 ms: starts over", {{4, -5 * kSecondUs}}, 1200},
      {"back an hour in the last sleep: starts over", {{20, -kHourUs}}, 2000},
      {"back twice: starts over twice", {{4, -5 * kSecondUs}, {10, -5 * kSecondUs}}, 1500},
      {"back 100 ms after 400 ms: longer by the jump", {{8, -100 * 1000}}, 1100},
      {"forward 300 ms after 200 ms: shorter by the jump", {{4, 300 * 1000}}, 700},
      {"forward 5 s after 200 ms: ends", {{4, 5 * kSecondUs}}, 200},
      {"forward 300 ms and back again", {{4, 300 * 1000}, {8, -300 * 1000}}, 1000},
      {"back 5 s and forward again: ends", {{4, -5 * kSecondUs}, {6, 5 * kSecondUs}}, 300},
  };
  for (const TJumpingWaitCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TSharedState state;
    state.Connected = true;
    state.DisplayDelay = 10;
    TFakeTime time;
    const std::int64_t start = time.NowUs();
    RunWait(true, true, state, time.Clock(), JumpingSleeper(time, c.Jumps), [] { return false; });
    EXPECT_EQ(time.NowUs() - start, c.DwellMs * 1000);
  }
}

}  // namespace
}  // namespace vantorel
