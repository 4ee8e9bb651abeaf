#include "core/shared_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

TEST(SharedState, StartsWithItsInitialValues) {
  TSharedState state;
  EXPECT_FALSE(state.Connected);
  EXPECT_FALSE(state.ShowSplash);
  EXPECT_EQ(state.DisplayDelay, 0);
  for (const auto& flag : state.DisplayItem) EXPECT_FALSE(flag);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    EXPECT_EQ(state.ItemNames[slot], "");
    EXPECT_EQ(state.ItemValues.Read(slot), "");
  }
  for (const auto& mode : state.ModeNames) EXPECT_EQ(mode, "");
  EXPECT_TRUE(state.WorkThread.expired());
}

TEST(SharedState, ResetRestoresTheInitialValues) {
  TSharedState state;
  state.Connected = true;
  state.DisplayDelay = 7;
  state.DisplayItem[19] = true;
  state.ItemNames[5] = "temp(0)";
  state.ItemValues.Write(5, "45.5", 1000);
  state.ItemValues.WriteNoData(5, "0.0");
  state.ModeNames[0] = "MBM";
  state.Reset();
  EXPECT_FALSE(state.Connected);
  EXPECT_EQ(state.DisplayDelay, 0);
  EXPECT_FALSE(state.DisplayItem[19]);
  EXPECT_EQ(state.ItemNames[5], "");
  EXPECT_EQ(state.ItemValues.Read(5), "");
  EXPECT_EQ(state.ItemValues.ReadAt(5, 1000), "") << "the no-data text is reset too";
  EXPECT_FALSE(state.ItemValues.CurrentAt(5, 1000)) << "the answer's time is reset too";
  EXPECT_EQ(state.ModeNames[0], "");
}

constexpr std::uint64_t kAnsweredAt = 100000;

struct TAgeCase {
  const char* Label;
  bool Answered;
  std::uint64_t ReadAt;
  bool Current;
};

// A value stands for what the server reports for kValueLifetimeMs after its answer;
// after that, and before any answer, the slot gives its no-data text.
TEST(SharedState, AValueIsShownWhileCurrentAndItsNoDataTextAfterwards) {
  const std::vector<TAgeCase> cases = {
      {"at the answer", true, kAnsweredAt, true},
      {"one second old", true, kAnsweredAt + 1000, true},
      {"exactly the lifetime old", true, kAnsweredAt + kValueLifetimeMs, true},
      {"a millisecond older", true, kAnsweredAt + kValueLifetimeMs + 1, false},
      {"an hour old", true, kAnsweredAt + 3600 * 1000, false},
      {"a reader's tick taken just before the answer came", true, kAnsweredAt - 5, true},
      {"never answered", false, kAnsweredAt, false},
  };
  for (const TAgeCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TItemValues values;
    values.WriteNoData(8, "0.0");
    if (c.Answered) values.Write(8, "45.5", kAnsweredAt);
    EXPECT_EQ(values.CurrentAt(8, c.ReadAt), c.Current);
    EXPECT_EQ(values.ReadAt(8, c.ReadAt), c.Current ? "45.5" : "0.0");
    EXPECT_EQ(values.Read(8), c.Answered ? "45.5" : "") << "the last answer, however old";
  }
}

TEST(SharedState, ANewAnswerMakesAValueCurrentAgainAndTheNoDataTextLeavesItAlone) {
  TItemValues values;
  values.Write(8, "45.5", kAnsweredAt);
  values.WriteNoData(8, "0,0");  // a later pass with another decimal separator
  const std::uint64_t later = kAnsweredAt + kValueLifetimeMs + 1;
  EXPECT_EQ(values.ReadAt(8, kAnsweredAt), "45.5");
  EXPECT_EQ(values.ReadAt(8, later), "0,0");
  values.Write(8, "46.0", later);
  EXPECT_EQ(values.ReadAt(8, later + kValueLifetimeMs), "46.0");
  EXPECT_EQ(values.ReadAt(9, later), "") << "another slot is untouched";
}

// What the poll tells the values, in order: a pass begins, a request ends with an
// answer or without one, a pass ends, what was read is forgotten.
enum class TEvent { Begin, Answer, NoAnswer, End, Forget };

struct TStep {
  TEvent Event;
  std::uint64_t AtMs;
};

void Replay(TItemValues& values, const std::vector<TStep>& steps) {
  for (const TStep& step : steps) {
    switch (step.Event) {
      case TEvent::Begin:
        values.PassBegins(step.AtMs);
        break;
      case TEvent::Answer:
        values.Write(8, "45.5", step.AtMs);
        break;
      case TEvent::NoAnswer:
        values.NotAnswered(8, step.AtMs);
        break;
      case TEvent::End:
        values.PassEnds(step.AtMs);
        break;
      case TEvent::Forget:
        values.ForgetAnswers();
        break;
    }
  }
}

// A pass from `fromMs` that took `ms` in requests of at most `requestMs` each.
std::vector<TStep> Pass(std::uint64_t fromMs, std::uint64_t ms, std::uint64_t requestMs = 250) {
  std::vector<TStep> steps = {{TEvent::Begin, fromMs}};
  for (std::uint64_t at = fromMs; at < fromMs + ms;) {
    at = std::min(at + requestMs, fromMs + ms);
    steps.push_back({TEvent::Answer, at});
  }
  steps.push_back({TEvent::End, fromMs + ms});
  return steps;
}

std::vector<TStep> Joined(std::initializer_list<std::vector<TStep>> parts) {
  std::vector<TStep> steps;
  for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
  return steps;
}

struct TLifetimeCase {
  const char* Label;
  std::vector<TStep> Steps;
  std::uint64_t AtMs;
  std::uint64_t LifetimeMs;
};

// An answer lives 15 s, or the last two passes, the running one's requests so far and
// two gaps between passes, whichever is longer; a request counts up to
// kLongestRequestMs, however long it took.
TEST(ItemValuesLifetime, FollowsTheLastTwoPassesAndTheRunningOne) {
  constexpr std::uint64_t kSlow = 14000;  // a pass of 55 answers in 250 ms each
  constexpr std::uint64_t kQuick = 110;   // in 2 ms each
  constexpr std::uint64_t kGaps = 2 * kPassGapMs;
  const std::vector<TLifetimeCase> cases = {
      {"no pass yet", {}, 1000, kValueLifetimeMs},
      {"two quick passes", Joined({Pass(0, kQuick), Pass(3000, kQuick)}), 4000, kValueLifetimeMs},
      {"two slow passes", Joined({Pass(0, kSlow), Pass(16000, kSlow)}), 31000, 2 * kSlow + kGaps},
      {"the third pass takes the place of the first",
       Joined({Pass(0, kSlow), Pass(16000, kSlow), Pass(32000, kQuick)}), 33000,
       kSlow + kQuick + kGaps},
      {"a slow pass running, its requests so far and the one under way",
       Joined(
           {Pass(0, kQuick), Pass(3000, kQuick), {{TEvent::Begin, 5000}, {TEvent::Answer, 15000}}}),
       20000, 2 * kQuick + kGaps + 15000},
      {"a request under way counts up to the longest a request takes",
       {{TEvent::Begin, 0}},
       60000,
       kGaps + kLongestRequestMs},
      {"a request that took a minute counts as the longest a request takes",
       Joined({Pass(0, 60000, 60000), Pass(62000, 60000, 60000)}), 122000,
       2 * kLongestRequestMs + kGaps},
      {"a request without an answer counts like one with",
       {{TEvent::Begin, 0},
        {TEvent::NoAnswer, 10000},
        {TEvent::End, 10000},
        {TEvent::Begin, 12000},
        {TEvent::NoAnswer, 22000},
        {TEvent::End, 22000}},
       23000,
       20000 + kGaps},
      {"an end without a beginning counts nothing", {{TEvent::End, 5000}}, 6000, kValueLifetimeMs},
      {"after the answers are forgotten the passes count from nothing",
       Joined({Pass(0, kSlow), Pass(16000, kSlow), {{TEvent::Forget, 31000}}}), 31000,
       kValueLifetimeMs},
      {"a reader's tick from before the latest request counts no time of it",
       {{TEvent::Begin, 0}, {TEvent::Answer, 9000}},
       8000,
       kGaps + 9000},
  };
  for (const TLifetimeCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TItemValues values;
    Replay(values, c.Steps);
    EXPECT_EQ(values.LifetimeAt(c.AtMs), std::max(kValueLifetimeMs, c.LifetimeMs));
  }
}

struct TCurrentCase {
  const char* Label;
  std::vector<TStep> Steps;
  std::uint64_t AtMs;
  bool Current;
};

// A value is current while the slot's latest request was answered and the answer is
// within its lifetime; a request without an answer ends that at once, and so does
// forgetting. Its last answer stays readable as it was.
TEST(ItemValuesLifetime, AValueIsCurrentWhileItsLatestRequestWasAnsweredAndItLives) {
  constexpr std::uint64_t kSlow = 14000;
  const std::vector<TStep> slowPasses = Joined({Pass(0, kSlow), Pass(16000, kSlow)});
  const std::uint64_t lived = 2 * kSlow + 2 * kPassGapMs;
  const std::vector<TCurrentCase> cases = {
      {"answered, within 15 s", Pass(0, 100), 15100, true},
      {"answered, 15 s and a millisecond old, passes quick", Pass(0, 100), 15101, false},
      {"answered in the last of two slow passes, as old as they allow", slowPasses, 30000 + lived,
       true},
      {"a millisecond older", slowPasses, 30001 + lived, false},
      {"its request got no answer since", Joined({slowPasses, {{TEvent::NoAnswer, 30500}}}), 30500,
       false},
      {"answered again after that",
       Joined({slowPasses, {{TEvent::NoAnswer, 30500}}, Pass(32000, 1)}), 32001, true},
      {"forgotten", Joined({slowPasses, {{TEvent::Forget, 30500}}}), 30500, false},
  };
  for (const TCurrentCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TItemValues values;
    values.WriteNoData(8, "0.0");
    Replay(values, c.Steps);
    EXPECT_EQ(values.CurrentAt(8, c.AtMs), c.Current);
    EXPECT_EQ(values.ReadAt(8, c.AtMs), c.Current ? "45.5" : "0.0");
    EXPECT_EQ(values.Read(8), "45.5") << "the last answer, however old";
  }
}

// A slot is read whole while the poll replaces it and times its passes, never a mix
// of two texts.
TEST(SharedState, SlotTextsAreReadWholeWhileReplaced) {
  TSharedState state;
  const std::string shortText = "45.5";
  const std::string longText(1000, 'L');
  std::atomic<bool> done{false};
  std::thread poll([&] {
    for (int i = 0; i < 50000; ++i) {
      const auto at = static_cast<std::uint64_t>(i);
      if (i % 100 == 0) state.ItemValues.PassBegins(at);
      state.ItemValues.Write(8, i % 2 ? longText : shortText, at);
      state.ItemValues.WriteNoData(8, i % 2 ? shortText : longText);
      if (i % 7 == 0) state.ItemValues.NotAnswered(8, at);
      if (i % 100 == 99) state.ItemValues.PassEnds(at);
    }
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    const std::string text = state.ItemValues.Read(8);
    ASSERT_TRUE(text.empty() || text == shortText || text == longText) << text.size();
    const std::string shown = state.ItemValues.ReadAt(8, static_cast<std::uint64_t>(reads));
    ASSERT_TRUE(shown.empty() || shown == shortText || shown == longText) << shown.size();
    const std::uint64_t lifetime = state.ItemValues.LifetimeAt(static_cast<std::uint64_t>(reads));
    ASSERT_GE(lifetime, kValueLifetimeMs);
    ++reads;
  }
  poll.join();
}

TEST(SharedState, ASlotOutsideTheTableIsRefused) {
  TSharedState state;
  EXPECT_THROW(state.ItemValues.Read(kSlotCount), std::out_of_range);
  EXPECT_THROW(state.ItemValues.Write(-1, "x", 0), std::out_of_range);
  EXPECT_THROW(state.ItemValues.ReadAt(kSlotCount, 0), std::out_of_range);
}

}  // namespace
}  // namespace vantorel
