#include "vfd/rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tbalancer/item_table.h"
#include "vfd/pacer.h"
#include "vfd/pass_status.h"
#include "vfd/screen_wait.h"
#include "vfd/splash.h"

namespace vantorel {
namespace {

const std::string kUnit = std::string(1, ' ') + static_cast<char>(0xB0) + 'C';

// The poll's tick at which the fixture's values are answered and its passes run.
constexpr std::uint64_t kAnsweredAt = 60000;

// Every item has a name that tells which item is on the display: sensors "S0" to
// "S13" (temperature 20.5 upwards), channels "C0" to "C3", flow meters "F0" and "F1".
// No alarm, link up.
class RotationTest : public ::testing::Test {
 protected:
  RotationTest() { FillValues(); }

  void FillValues() {
    for (int sensor = 0; sensor < kSensorCount; ++sensor) {
      Write(kSensorNameSlot + sensor, "S" + std::to_string(sensor));
      Write(kTemperatureSlot + sensor, std::to_string(20 + sensor) + ".5");
    }
    for (int channel = 0; channel < kChannelCount; ++channel) {
      Write(kChannelNameSlot + channel, "C" + std::to_string(channel));
    }
    for (int meter = 0; meter < kFlowMeterCount; ++meter) {
      Write(kFlowNameSlot + meter, "F" + std::to_string(meter));
    }
    Write(kAlarmSlot, "0");
    state_.Connected = true;
    state_.DisplayDelay = 10;
  }

  void Write(int slot, const std::string& text) {
    state_.ItemValues.Write(slot, text, kAnsweredAt);
  }

  void SelectOnly(const std::vector<int>& items) {
    for (auto& flag : state_.DisplayItem) flag = false;
    for (int item : items) state_.DisplayItem[static_cast<std::size_t>(item)] = true;
  }

  // One pass's texts, in the worker's order.
  const TScreenLines& Pass(bool vfdUsable = true) {
    rotation_.PrepareTexts(state_, now_);
    rotation_.FinishTexts(vfdUsable, state_, now_);
    return rotation_.Lines();
  }

  // The upper line without the channel filler: the name of the item shown.
  std::string PassShows(bool vfdUsable = true) {
    std::string upper = Pass(vfdUsable).Line1;
    upper.erase(upper.find_last_not_of(' ') + 1);
    return upper;
  }

  TSharedState state_;
  TDisplayRotation rotation_;
  std::uint64_t now_ = kAnsweredAt;
};

struct TNextCase {
  std::vector<int> Selected;
  int Current;
  std::optional<int> Next;
};

TEST_F(RotationTest, NextSelectedItem) {
  const std::vector<TNextCase> cases = {
      {{}, 0, std::nullopt},  // nothing selected
      {{4}, 0, 4},            // the lowest above
      {{4}, 4, 4},            // the only one comes round again
      {{3, 7}, 5, 7},         // lowest above, not simply the next number
      {{3, 7}, 7, 3},         // wrap from the last selected
      {{0, 19}, 0, 19},       // up to the last item
      {{0, 19}, 19, 0},       // wrap from 19
      {{5, 6}, 19, 5},        // wrap to the first selected
  };
  for (const TNextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "current " << c.Current << ", "
                                    << c.Selected.size() << " selected");
    SelectOnly(c.Selected);
    EXPECT_EQ(NextSelectedItem(c.Current, state_), c.Next);
  }
}

struct TSequenceCase {
  const char* Label;
  std::vector<int> Selected;
  std::vector<std::string> Shown;
};

TEST_F(RotationTest, PassesShowTheSelectedItemsInTurn) {
  std::vector<int> all;
  std::vector<std::string> allShown;
  for (int item = 0; item < kDisplayItemCount; ++item) all.push_back(item);
  for (int sensor = 0; sensor < kSensorCount; ++sensor) {
    allShown.push_back("S" + std::to_string(sensor));
  }
  for (const char* name : {"C0", "C1", "C2", "C3", "F0", "F1", "S0"}) {
    allShown.push_back(name);
  }
  const std::vector<TSequenceCase> cases = {
      {"item 0 selected is shown first", {0, 5}, {"S0", "S5", "S0", "S5"}},
      {"one item is shown in every pass", {5}, {"", "S5", "S5", "S5"}},
      {"wrap from the last selected item", {3, 7}, {"", "S3", "S7", "S3", "S7"}},
      {"wrap from item 19", {2, 19}, {"", "S2", "F1", "S2", "F1"}},
      {"all twenty", all, allShown},
      {"nothing selected", {}, {"Nothing selected", "Nothing selected"}},
  };
  for (const TSequenceCase& c : cases) {
    SCOPED_TRACE(c.Label);
    rotation_ = TDisplayRotation();
    SelectOnly(c.Selected);
    for (std::size_t pass = 0; pass < c.Shown.size(); ++pass) {
      EXPECT_EQ(PassShows(), c.Shown[pass]) << "pass " << pass;
    }
  }
}

TEST_F(RotationTest, FirstPassWithItemZeroUnselectedShowsTwoEmptyLines) {
  SelectOnly({6});
  const TScreenLines first = Pass();
  EXPECT_EQ(first.Line1, "");
  EXPECT_EQ(first.Line2, "");
  EXPECT_EQ(rotation_.CurrentItem(), 6);
  EXPECT_EQ(Pass().Line2, "26.5" + kUnit);
}

TEST_F(RotationTest, SelectingAgainAfterNothingSelected) {
  SelectOnly({});
  EXPECT_EQ(PassShows(), "Nothing selected");
  EXPECT_EQ(rotation_.CurrentItem(), 0);

  // Item 0 is still current and not selected: "Nothing selected" once more.
  SelectOnly({4});
  const TScreenLines again = Pass();
  EXPECT_EQ(again.Line1, "Nothing selected");
  EXPECT_EQ(again.Line2, "");
  EXPECT_EQ(PassShows(), "S4");
}

TEST_F(RotationTest, SelectingTheKeptCurrentItemShowsItAtOnce) {
  SelectOnly({3, 7});
  Pass();
  EXPECT_EQ(PassShows(), "S3");
  SelectOnly({});
  EXPECT_EQ(PassShows(), "Nothing selected");
  EXPECT_EQ(rotation_.CurrentItem(), 7);
  SelectOnly({7});
  EXPECT_EQ(PassShows(), "S7");
}

TEST_F(RotationTest, CurrentItemUnselectedDuringTheWaitKeepsThePreviousTexts) {
  SelectOnly({2, 5});
  Pass();
  const TScreenLines item2 = Pass();
  EXPECT_EQ(item2.Line1, "S2");
  SelectOnly({2});  // item 5, the one chosen for the next pass, goes
  const TScreenLines kept = Pass();
  EXPECT_EQ(kept.Line1, "S2");
  EXPECT_EQ(kept.Line2, "22.5" + kUnit);
  EXPECT_EQ(rotation_.CurrentItem(), 2);
}

TEST_F(RotationTest, OverrideTextsAreKeptWhenTheCurrentItemIsUnselected) {
  SelectOnly({2, 5});
  Pass();
  Write(kAlarmSlot, "12");
  EXPECT_EQ(PassShows(), "Hardware error:");
  Write(kAlarmSlot, "0");
  SelectOnly({2});
  const TScreenLines kept = Pass();
  EXPECT_EQ(kept.Line1, "Hardware error:");
  EXPECT_EQ(kept.Line2, "Flow error");
}

TEST_F(RotationTest, RotationMovesOnUnderAnOverride) {
  struct TCase {
    const char* Alarm;
    bool Connected;
    const char* Shown;
  };
  for (const TCase c :
       {TCase{"5", true, "Hardware error:"}, TCase{"0", false, "No contact"}}) {
    SCOPED_TRACE(c.Shown);
    rotation_ = TDisplayRotation();
    SelectOnly({1, 2, 3});
    Write(kAlarmSlot, c.Alarm);
    state_.Connected = c.Connected;
    for (int expectedNext : {1, 2, 3}) {
      EXPECT_EQ(PassShows(), c.Shown);
      EXPECT_EQ(rotation_.CurrentItem(), expectedNext);
    }
    Write(kAlarmSlot, "0");
    state_.Connected = true;
    EXPECT_EQ(PassShows(), "S3");
  }
}

struct TPrecedenceCase {
  const char* Label;
  bool ItemSelected;
  const char* Alarm;
  bool Connected;
  bool VfdUsable;
  std::string Line1;
  std::string Line2;
};

TEST_F(RotationTest, OverridePrecedence) {
  const std::vector<TPrecedenceCase> cases = {
      {"item", true, "0", true, true, "S0", "20.5" + kUnit},
      {"nothing selected", false, "0", true, true, "Nothing selected", ""},
      {"alarm over item", true, "10", true, true,
       "Hardware error:", "Fan not rotating"},
      {"alarm over nothing selected", false, "10", true, true,
       "Hardware error:", "Fan not rotating"},
      {"no contact over alarm", true, "10", false, true, "No contact",
       "with T-Balancer"},
      {"no contact over nothing selected", false, "0", false, true, "No contact",
       "with T-Balancer"},
      {"unusable display: no no-contact over alarm", true, "10", false, false,
       "Hardware error:", "Fan not rotating"},
      {"unusable display: no no-contact over item", true, "0", false, false, "S0",
       "20.5" + kUnit},
  };
  for (const TPrecedenceCase& c : cases) {
    SCOPED_TRACE(c.Label);
    rotation_ = TDisplayRotation();
    SelectOnly(c.ItemSelected ? std::vector<int>{0} : std::vector<int>{});
    Write(kAlarmSlot, c.Alarm);
    state_.Connected = c.Connected;
    const TScreenLines lines = Pass(c.VfdUsable);
    EXPECT_EQ(lines.Line1, c.Line1);
    EXPECT_EQ(lines.Line2, c.Line2);
  }
}

// The alarm code ages like every value: once the server has not given it again for
// longer than a value lives, the pass has no contact, whatever Connected says (the
// poll may have stopped, or the server hangs inside a request), and the status text
// and the wait follow that verdict. A value that ages shows its no-data text.
TEST_F(RotationTest, AnAlarmCodeThatAgesOutIsNoContactForTextsStatusAndWait) {
  SelectOnly({0});
  state_.ItemValues.WriteNoData(kTemperatureSlot, "0.0");
  EXPECT_EQ(Pass().Line2, "20.5" + kUnit);
  EXPECT_TRUE(rotation_.Contact());

  now_ = kAnsweredAt + kValueLifetimeMs + 1;
  const TScreenLines lines = Pass();
  EXPECT_EQ(lines.Line1, "No contact");
  EXPECT_EQ(lines.Line2, "with T-Balancer");
  EXPECT_FALSE(rotation_.Contact());
  EXPECT_EQ(PassStatusTexts(true, rotation_.Contact()).Panel0, "No contact with T-Balancer");
  EXPECT_EQ(WaitLengthMs(true, rotation_.Contact(), state_.DisplayDelay), kRetryWaitMs);

  // On a display that cannot be written the verdict still reaches the status bar, and
  // the item's own lines show its no-data temperature.
  EXPECT_EQ(Pass(false).Line2, "0.0" + kUnit);
  EXPECT_FALSE(rotation_.Contact());

  // The poll answers again: contact.
  state_.ItemValues.Write(kAlarmSlot, "0", now_);
  state_.ItemValues.Write(kTemperatureSlot, "21.0", now_);
  EXPECT_EQ(Pass().Line2, "21.0" + kUnit);
  EXPECT_TRUE(rotation_.Contact());
}

// A pass's screen is outdated when a pass now would lay another override than the
// one it shows, or when a value that it showed as current has aged; a change of a
// current value, or of a value that is not on the screen, leaves it true.
TEST_F(RotationTest, AScreenIsOutdatedWhenItsOverrideOrAValueItShowsStopsBeingTrue) {
  constexpr std::uint64_t kLater = kAnsweredAt + 2000;
  constexpr std::uint64_t kAged = kAnsweredAt + kValueLifetimeMs + 1;
  // Every value but those named answered again at `at`, as a poll would.
  const auto answerAllBut = [this](std::uint64_t at, std::vector<int> leftOut) {
    std::vector<int> slots{kAlarmSlot};
    for (int sensor = 0; sensor < kSensorCount; ++sensor) {
      slots.push_back(kSensorNameSlot + sensor);
      slots.push_back(kTemperatureSlot + sensor);
    }
    for (int slot : slots) {
      if (std::find(leftOut.begin(), leftOut.end(), slot) != leftOut.end()) continue;
      state_.ItemValues.Write(slot, state_.ItemValues.Read(slot), at);
    }
  };
  struct TCase {
    const char* Label;
    std::vector<int> Selected;
    std::function<void()> Before;  // the state the pass sees
    std::function<void()> After;   // what changes during the wait
    std::uint64_t LookAt;
    bool Outdated;
  };
  const auto none = [] {};
  const TCase cases[] = {
      {"nothing changed", {0}, none, none, kAnsweredAt, false},
      {"answered again, the same values",
       {0},
       none,
       [&] { answerAllBut(kLater, {}); },
       kLater,
       false},
      {"a shown value changes and stays current",
       {0},
       none,
       [&] { state_.ItemValues.Write(kTemperatureSlot, "30.5", kLater); },
       kLater,
       false},
      {"an alarm is raised", {0}, none, [&] { Write(kAlarmSlot, "12"); }, kAnsweredAt, true},
      {"an alarm is raised over Nothing selected",
       {},
       none,
       [&] { Write(kAlarmSlot, "12"); },
       kAnsweredAt,
       true},
      {"the alarm's code changes",
       {0},
       [&] { Write(kAlarmSlot, "12"); },
       [&] { Write(kAlarmSlot, "18"); },
       kAnsweredAt,
       true},
      {"the alarm ends",
       {0},
       [&] { Write(kAlarmSlot, "12"); },
       [&] { Write(kAlarmSlot, "0"); },
       kAnsweredAt,
       true},
      {"the same alarm is answered again",
       {0},
       [&] { Write(kAlarmSlot, "12"); },
       [&] { answerAllBut(kLater, {}); },
       kLater,
       false},
      {"the link is lost", {0}, none, [&] { state_.Connected = false; }, kAnsweredAt, true},
      {"the link is lost under an alarm",
       {0},
       [&] { Write(kAlarmSlot, "12"); },
       [&] { state_.Connected = false; },
       kAnsweredAt,
       true},
      {"the link comes back",
       {0},
       [&] { state_.Connected = false; },
       [&] { state_.Connected = true; },
       kAnsweredAt,
       true},
      {"still no contact", {0}, [&] { state_.Connected = false; }, none, kAged, false},
      {"the alarm code ages: no contact",
       {0},
       none,
       [&] { answerAllBut(kLater, {kAlarmSlot}); },
       kAged,
       true},
      {"a shown value ages",
       {0},
       none,
       [&] { answerAllBut(kLater, {kTemperatureSlot}); },
       kAged,
       true},
      {"a shown name ages",
       {0},
       none,
       [&] { answerAllBut(kLater, {kSensorNameSlot}); },
       kAged,
       true},
      {"a value of another item ages",
       {0},
       none,
       [&] { answerAllBut(kLater, {kTemperatureSlot + 3}); },
       kAged,
       false},
      {"a value shown without data stays without data",
       {0},
       [&] {
         state_.ItemValues.Write(kTemperatureSlot, "20.5", kAnsweredAt - kValueLifetimeMs - 1);
       },
       [&] { answerAllBut(kLater, {kTemperatureSlot}); },
       kAged,
       false},
      {"a value under the alarm ages",
       {0},
       [&] { Write(kAlarmSlot, "12"); },
       [&] { answerAllBut(kLater, {kTemperatureSlot}); },
       kAged,
       false},
      // Item 5, chosen next, is unselected during the wait: the pass leaves item 2's
      // texts, which still show what they showed.
      {"a value on texts left from the pass before ages",
       {2, 5},
       [&] {
         Pass();
         Pass();
         SelectOnly({2});
       },
       [&] { answerAllBut(kLater, {kTemperatureSlot + 2}); },
       kAged,
       true},
      {"an alarm's texts left from the pass before, the alarm over",
       {2, 5},
       [&] {
         Pass();
         Write(kAlarmSlot, "12");
         Pass();
         Write(kAlarmSlot, "0");
         SelectOnly({2});
       },
       none,
       kAnsweredAt,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    state_.Reset();
    FillValues();
    rotation_ = TDisplayRotation();
    now_ = kAnsweredAt;
    SelectOnly(c.Selected);
    c.Before();
    Pass();
    c.After();
    EXPECT_EQ(rotation_.Outdated(state_, c.LookAt), c.Outdated);
    // The pass that follows shows what is true then: its screen is not outdated, so
    // that no run of passes follows one change.
    now_ = c.LookAt;
    Pass();
    EXPECT_FALSE(rotation_.Outdated(state_, c.LookAt));
  }
}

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
    SCOPED_TRACE(testing::Message() << "usable " << c.VfdUsable << " connected "
                                    << c.Connected << " delay " << c.Delay);
    EXPECT_EQ(WaitLengthMs(c.VfdUsable, c.Connected, c.Delay), c.Ms);
  }
}

using std::chrono::microseconds;
using std::chrono::milliseconds;

// How long a sleep of the given milliseconds really lasts: the time after it, from
// the time before it (both in microseconds).
using TSleepModel = std::function<std::int64_t(std::int64_t now, int ms)>;

// Windows' system clock ticks 64 times a second.
constexpr std::int64_t kTickUs = 15625;

std::int64_t RoundUp(std::int64_t value, std::int64_t step) {
  return (value + step - 1) / step * step;
}

struct TSleeperCase {
  const char* Label;
  TSleepModel Sleep;
};

const TSleeperCase kSleepers[] = {
    {"exact", [](std::int64_t now, int ms) { return now + ms * 1000; }},
    {"each sleep rounded up to whole 15.6 ms ticks",
     [](std::int64_t now, int ms) { return now + RoundUp(ms * 1000, kTickUs); }},
    {"each sleep ends at the first tick after the time asked",
     [](std::int64_t now, int ms) { return RoundUp(now + ms * 1000, kTickUs); }},
    {"each sleep 9 ms late (a loaded machine)",
     [](std::int64_t now, int ms) { return now + ms * 1000 + 9000; }},
};

// A clock that only the sleeps move, from a time that lies between two ticks; Jump
// moves what the clock says without time passing, as a performance counter that
// jumps does.
class TFakeTime {
 public:
  explicit TFakeTime(TSleepModel model = kSleepers[0].Sleep) : model_(std::move(model)) {}
  TWaitClock Clock() {
    return [this] { return microseconds(now_ + jumped_); };
  }
  TSleeper Sleeper(const std::function<void(int)>& afterSleep = {}) {
    return [this, afterSleep](int ms) {
      sleeps_.push_back(ms);
      now_ = model_(now_, ms);
      if (afterSleep) afterSleep(ms);
    };
  }
  std::int64_t NowUs() const { return now_; }
  void Advance(std::int64_t us) { now_ += us; }
  void Jump(std::int64_t us) { jumped_ += us; }
  const std::vector<int>& Sleeps() const { return sleeps_; }

 private:
  TSleepModel model_;
  // The time that really passed, and how far the clock is off it.
  std::int64_t now_ = 7 * 1000 + 300;
  std::int64_t jumped_ = 0;
  std::vector<int> sleeps_;
};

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

TEST(StepPacerTest, TheSplashKeepsItsPaceWhenSleepsLastLonger) {
  constexpr int kSteps = 48;
  for (const TSleeperCase& sleeper : kSleepers) {
    SCOPED_TRACE(sleeper.Label);
    TFakeTime time(sleeper.Sleep);
    const std::int64_t start = time.NowUs();
    TStepPacer pacer(time.Clock(), time.Sleeper(), kSplashSleepMs);
    for (int step = 1; step <= kSteps; ++step) {
      pacer.SleepToNextStep();
      // No step ends early, and the run never falls a sleep behind.
      ASSERT_GE(time.NowUs() - start, step * kSplashSleepMs * 1000) << "step " << step;
      ASSERT_LT(time.NowUs() - start, (step + 1) * kSplashSleepMs * 1000) << "step " << step;
    }
  }
}

TEST(StepPacerTest, AfterABlockedCallTheStepsGoOnAtTheirPaceWithoutARush) {
  TFakeTime time;
  TStepPacer pacer(time.Clock(), time.Sleeper(), kSplashSleepMs);
  pacer.SleepToNextStep();
  time.Advance(500 * 1000);  // the display call of step 2 blocked for half a second
  std::int64_t before = time.NowUs();
  for (int step = 2; step <= 5; ++step) {
    pacer.SleepToNextStep();
    EXPECT_EQ(time.NowUs() - before, kSplashSleepMs * 1000) << "step " << step;
    before = time.NowUs();
  }
  // A call that takes less than a step is part of the step's time.
  time.Advance(10 * 1000);
  pacer.SleepToNextStep();
  EXPECT_EQ(time.NowUs() - before, kSplashSleepMs * 1000);
}

// Jumps of the clock, each after the given count of sleeps (the counters of a
// multi-core XP machine's cores disagree, and the thread moves between them).
struct TJump {
  std::size_t AfterSleeps;
  std::int64_t Us;
};
constexpr std::int64_t kSecondUs = 1000 * 1000;
constexpr std::int64_t kHourUs = 3600 * kSecondUs;

// A sleeper on `time` that makes the jumps.
TSleeper JumpingSleeper(TFakeTime& time, const std::vector<TJump>& jumps) {
  return time.Sleeper([&time, jumps](int) {
    for (const TJump& jump : jumps) {
      if (jump.AfterSleeps == time.Sleeps().size()) time.Jump(jump.Us);
    }
  });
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

struct TJumpingSplashCase {
  const char* Label;
  std::vector<TJump> Jumps;
  std::int64_t LongestStepMs;
  std::int64_t DwellMs;
};

TEST(StepPacerTest, TheSplashSurvivesAClockThatJumps) {
  constexpr int kSteps = 48;
  const std::vector<TJumpingSplashCase> cases = {
      {"no jump", {}, 30, 1440},
      {"back 5 s: the step starts over", {{10, -5 * kSecondUs}}, 60, 1470},
      {"back an hour twice", {{10, -kHourUs}, {30, -kHourUs}}, 60, 1500},
      {"back 20 ms: the step is longer by the jump", {{10, -20 * 1000}}, 50, 1460},
      {"forward 5 s: the next steps keep their pace", {{10, 5 * kSecondUs}}, 30, 1440},
  };
  for (const TJumpingSplashCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TFakeTime time;
    const std::int64_t start = time.NowUs();
    TStepPacer pacer(time.Clock(), JumpingSleeper(time, c.Jumps), kSplashSleepMs);
    std::int64_t longestUs = 0;
    for (int step = 0; step < kSteps; ++step) {
      const std::int64_t before = time.NowUs();
      pacer.SleepToNextStep();
      longestUs = std::max(longestUs, time.NowUs() - before);
    }
    EXPECT_EQ(longestUs, c.LongestStepMs * 1000);
    EXPECT_EQ(time.NowUs() - start, c.DwellMs * 1000);
  }
}

TEST(SplashTest, StepsFollowThePieceRule) {
  const std::string line1 = kSplashLine1;
  ASSERT_EQ(line1.size(), 48u);
  const std::string line2 = MakeSplashLine2("www.example.org");
  ASSERT_EQ(line2, "   www.example.org");
  const std::vector<TScreenLines> steps = SplashSteps(line1, line2);
  ASSERT_EQ(steps.size(), 48u);

  // Step, first character (from 1) and length of the piece of line 1.
  const std::vector<std::tuple<int, std::size_t, std::size_t>> pieces = {
      {0, 1, 16},   {1, 1, 17},   {2, 2, 18},  {16, 16, 32},
      {17, 17, 32}, {33, 33, 16}, {47, 47, 2},
  };
  for (const auto& [step, first, length] : pieces) {
    SCOPED_TRACE(step);
    EXPECT_EQ(steps[step].Line1, line1.substr(first - 1, length));
  }
  EXPECT_EQ(steps[0].Line1, "   mCubed T-Bala");
  EXPECT_EQ(steps[47].Line1, "  ");
  EXPECT_EQ(steps[2].Line2, line2.substr(1));  // shorter than the count
  EXPECT_EQ(steps[18].Line2, "g");             // its last character
  for (std::size_t k = 19; k < steps.size(); ++k) EXPECT_EQ(steps[k].Line2, "") << k;
}

TEST(SplashTest, ScrollsOneColumnPerStepAfterTheFirstTwo) {
  const std::string line1 = kSplashLine1;
  const std::vector<TScreenLines> steps = SplashSteps(line1, "");
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::size_t firstShown = k == 0 ? 0 : k - 1;
    EXPECT_EQ(steps[k].Line1.substr(0, 16), line1.substr(firstShown, 16)) << k;
  }
  EXPECT_TRUE(SplashSteps("", "line 2").empty());
}

TEST(StatusTextsTest, PanelsFollowDisplayAndLink) {
  struct TCase {
    bool VfdUsable;
    bool Connected;
    const char* Panel0;
    const char* Panel1;
  };
  for (const TCase c :
       {TCase{true, true, "", ""}, TCase{false, true, "", "Cannot write to VFD"},
        TCase{true, false, "No contact with T-Balancer", ""},
        TCase{false, false, "No contact with T-Balancer", "Cannot write to VFD"}}) {
    const TStatusTexts texts = PassStatusTexts(c.VfdUsable, c.Connected);
    EXPECT_EQ(texts.Panel0, c.Panel0);
    EXPECT_EQ(texts.Panel1, c.Panel1);
  }
}

// What the pass tells the tray of the alarm: the override it laid, with the lower
// line as the display shows it (its first sixteen characters), while the link has
// contact; no contact otherwise, whatever code was read last.
TEST_F(RotationTest, TheAlarmReportIsTheOverrideThePassLaidWhileTheLinkHasContact) {
  using TKind = TAlarmReport::TKind;
  struct TCase {
    const char* code;
    bool connected;
    bool vfdUsable;
    TAlarmReport report;
  };
  const TCase cases[] = {
      {"0", true, true, {TKind::NoAlarm, "", ""}},
      {"18", true, true, {TKind::Alarm, "18", "Overheating"}},
      {"18", true, false, {TKind::Alarm, "18", "Overheating"}},
      {"18", false, true, {TKind::NoContact, "", ""}},
      {"18", false, false, {TKind::NoContact, "", ""}},
      {"0", false, true, {TKind::NoContact, "", ""}},
      {"123456789", true, true, {TKind::Alarm, "123456789", "Unknown, #123456"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.connected ? " connected" : " no contact") +
                 (c.vfdUsable ? "" : ", display not usable"));
    Write(kAlarmSlot, c.code);
    state_.Connected = c.connected;
    Pass(c.vfdUsable);
    EXPECT_EQ(PassAlarmReport(c.connected, rotation_), c.report);
  }
}

// The user-interface thread replaces slot texts and flips flags while the worker
// builds its texts; every text the worker ends up with must be one that was written.
TEST(RotationConcurrencyTest, SharedValuesAreReadWhole) {
  constexpr int kReaderPasses = 20000;
  const std::string names[] = {std::string(100, 'a'), std::string(200, 'b')};
  const std::string temperatures[] = {std::string(40, '1') + ".5",
                                      std::string(80, '2') + ".0"};
  constexpr int kSensor = 3;

  TSharedState state;
  // Written at ticks from 0 on and read at tick 0: every value current.
  state.ItemValues.Write(kSensorNameSlot + kSensor, names[0], 0);
  state.ItemValues.Write(kTemperatureSlot + kSensor, temperatures[0], 0);
  state.ItemValues.Write(kAlarmSlot, "0", 0);
  state.DisplayItem[kSensor] = true;
  state.Connected = true;

  std::set<std::pair<std::string, std::string>> valid = {
      {"", ""},
      {"Nothing selected", ""},
      {"Hardware error:", "Fan not rotating"},
      {"No contact", "with T-Balancer"},
  };
  for (const std::string& name : names) {
    for (const std::string& temperature : temperatures) {
      valid.insert({name, temperature + kUnit});
    }
  }

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (unsigned i = 0; !done.load(); ++i) {
      state.ItemValues.Write(kSensorNameSlot + kSensor, names[i % 2], i);
      state.ItemValues.Write(kTemperatureSlot + kSensor, temperatures[(i / 2) % 2], i);
      state.ItemValues.Write(kAlarmSlot, i % 7 == 0 ? "10" : "0", i);
      state.DisplayItem[kSensor] = i % 3 != 0;
      state.Connected = i % 5 != 0;
      state.DisplayDelay = static_cast<std::int32_t>(i % 3);
    }
  });

  TDisplayRotation rotation;
  TFakeTime time;
  int torn = 0;
  for (int pass = 0; pass < kReaderPasses; ++pass) {
    rotation.PrepareTexts(state, 0);
    rotation.FinishTexts(true, state, 0);
    const TScreenLines& lines = rotation.Lines();
    if (valid.count({lines.Line1, lines.Line2}) == 0) ++torn;
    RunWait(true, rotation.Contact(), state, time.Clock(), time.Sleeper(), [] { return false; });
  }
  done = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace vantorel
