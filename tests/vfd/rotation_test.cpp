#include "vfd/rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/vfd/fake_time.h"
#include "tests/vfd/rotation_fixture.h"
#include "vfd/pass_status.h"
#include "vfd/screen_wait.h"

namespace vantorel {
namespace {

using namespace test;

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
    SCOPED_TRACE(testing::Message()
                 << "current " << c.Current << ", " << c.Selected.size() << " selected");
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
  for (const TCase c : {TCase{"5", true, "Hardware error:"}, TCase{"0", false, "No contact"}}) {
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
      {"alarm over item", true, "10", true, true, "Hardware error:", "Fan not rotating"},
      {"alarm over nothing selected", false, "10", true, true,
       "Hardware error:", "Fan not rotating"},
      {"no contact over alarm", true, "10", false, true, "No contact", "with T-Balancer"},
      {"no contact over nothing selected", false, "0", false, true, "No contact",
       "with T-Balancer"},
      {"unusable display: no no-contact over alarm", true, "10", false, false,
       "Hardware error:", "Fan not rotating"},
      {"unusable display: no no-contact over item", true, "0", false, false, "S0", "20.5" + kUnit},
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

// The user-interface thread replaces slot texts and flips flags while the worker
// builds its texts; every text the worker ends up with must be one that was written.
TEST(RotationConcurrencyTest, SharedValuesAreReadWhole) {
  constexpr int kReaderPasses = 20000;
  const std::string names[] = {std::string(100, 'a'), std::string(200, 'b')};
  const std::string temperatures[] = {std::string(40, '1') + ".5", std::string(80, '2') + ".0"};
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
