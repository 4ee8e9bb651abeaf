#include "tbalancer/silent_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantorel {
namespace {

constexpr int kFirst = kTemperatureSlot;  // the first named slot
constexpr int kSecond = kTemperatureSlot + 1;
constexpr int kUnnamed = kTemperatureSlot + 2;  // left without a name below

// Four named slots, the alarm among them, so that an order reads at a glance.
TItemNames SmallTable() {
  TItemNames names;
  names[kFirst] = "temp(0)";
  names[kSecond] = "temp(1)";
  names[kSensorNameSlot] = "tempname(0)";
  names[kAlarmSlot] = "alarm";
  return names;
}

TSilentItems SilentSet(const std::vector<int>& slots) {
  TSilentItems silent;
  for (const int slot : slots) silent.TimedOut(slot);
  return silent;
}

struct TOrderCase {
  const char* Label;
  std::vector<int> Silent;
  std::vector<int> Order;
};

TEST(SilentItemsTest, KnownSilentItemsAreAskedAfterAllOthersAndNothingElseMoves) {
  const std::vector<TOrderCase> cases = {
      {"none silent: table order", {}, {kFirst, kSecond, kSensorNameSlot, kAlarmSlot}},
      {"one early item", {kSecond}, {kFirst, kSensorNameSlot, kAlarmSlot, kSecond}},
      {"the first item", {kFirst}, {kSecond, kSensorNameSlot, kAlarmSlot, kFirst}},
      {"the last item stays last", {kAlarmSlot}, {kFirst, kSecond, kSensorNameSlot, kAlarmSlot}},
      {"two, in table order among themselves",
       {kSensorNameSlot, kFirst},
       {kSecond, kAlarmSlot, kFirst, kSensorNameSlot}},
      {"all silent: table order",
       {kFirst, kSecond, kSensorNameSlot, kAlarmSlot},
       {kFirst, kSecond, kSensorNameSlot, kAlarmSlot}},
      {"a slot without a name is never asked",
       {kUnnamed},
       {kFirst, kSecond, kSensorNameSlot, kAlarmSlot}},
  };
  for (const TOrderCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(SilentSet(c.Silent).RequestOrder(SmallTable()), c.Order);
  }
}

TEST(SilentItemsTest, AnItemThatAnswersAgainGoesBackToItsPlace) {
  TSilentItems silent = SilentSet({kSecond});
  silent.Answered(kSecond);
  EXPECT_FALSE(silent.Contains(kSecond));
  EXPECT_EQ(silent.RequestOrder(SmallTable()),
            (std::vector<int>{kFirst, kSecond, kSensorNameSlot, kAlarmSlot}));
}

TEST(SilentItemsTest, EveryNamedSlotOfTheItemTableIsAskedOnce) {
  TItemNames names;
  TModeNames modes;
  BuildItemTable(names, modes);
  const std::vector<int> order = SilentSet({kTemperatureSlot + 3}).RequestOrder(names);
  ASSERT_EQ(order.size(), static_cast<size_t>(kNamedSlotCount));
  EXPECT_EQ(order.back(), kTemperatureSlot + 3);
  EXPECT_EQ(order[kNamedSlotCount - 2], kChannelModeSlot + kChannelCount - 1);
}

// --- whether a pass had contact

enum class TEvent { Answered, TimedOut };

struct TRequest {
  int Slot;
  TEvent Event;
};

struct TContactCase {
  const char* Label;
  std::vector<int> SilentBefore;
  std::vector<TRequest> Requests;  // as the pass made them, up to its end
  bool AlarmReadBefore;
  bool Contact;
  std::vector<int> SilentAfter;
};

constexpr TEvent kAnswer = TEvent::Answered;
constexpr TEvent kTimeOut = TEvent::TimedOut;

TEST(PassRecordTest, ContactNeedsAnswersNoNewSilenceAndAnAlarmSlotTheServerFilled) {
  const std::vector<TContactCase> cases = {
      {"every item answered",
       {},
       {{kFirst, kAnswer}, {kSecond, kAnswer}, {kAlarmSlot, kAnswer}},
       false,
       true,
       {}},
      {"an answering item times out: the silence is new",
       {},
       {{kFirst, kAnswer}, {kSecond, kTimeOut}},
       true,
       false,
       {kSecond}},
      {"a known-silent item times out at the end",
       {kSecond},
       {{kFirst, kAnswer}, {kAlarmSlot, kAnswer}, {kSecond, kTimeOut}},
       false,
       true,
       {kSecond}},
      {"a known-silent item answers again",
       {kSecond},
       {{kFirst, kAnswer}, {kAlarmSlot, kAnswer}, {kSecond, kAnswer}},
       false,
       true,
       {}},
      {"nothing answers, every item known silent",
       {kFirst, kSecond, kAlarmSlot},
       {{kFirst, kTimeOut}},
       true,
       false,
       {kFirst, kSecond, kAlarmSlot}},
      {"nothing answers, the first request's silence is new",
       {},
       {{kFirst, kTimeOut}},
       true,
       false,
       {kFirst}},
      {"the known-silent alarm was never read",
       {kAlarmSlot},
       {{kFirst, kAnswer}, {kAlarmSlot, kTimeOut}},
       false,
       false,
       {kAlarmSlot}},
      {"the known-silent alarm was read while the link had contact",
       {kAlarmSlot},
       {{kFirst, kAnswer}, {kAlarmSlot, kTimeOut}},
       true,
       true,
       {kAlarmSlot}},
      {"the conversation ended before the alarm, never read",
       {},
       {{kFirst, kAnswer}},
       false,
       false,
       {}},
      {"the conversation ended before the alarm, read before",
       {},
       {{kFirst, kAnswer}},
       true,
       true,
       {}},
      {"the conversation ended before any answer", {}, {}, true, false, {}},
  };
  for (const TContactCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TSilentItems silent = SilentSet(c.SilentBefore);
    TPassRecord pass(silent);
    for (const TRequest& request : c.Requests) {
      if (request.Event == kAnswer) {
        pass.Answered(request.Slot);
      } else {
        pass.TimedOut(request.Slot);
      }
    }
    EXPECT_EQ(pass.Contact(c.AlarmReadBefore), c.Contact);
    for (const int slot : {kFirst, kSecond, kSensorNameSlot, kAlarmSlot}) {
      const bool expected =
          std::find(c.SilentAfter.begin(), c.SilentAfter.end(), slot) != c.SilentAfter.end();
      EXPECT_EQ(silent.Contains(slot), expected) << "slot " << slot;
    }
  }
}

}  // namespace
}  // namespace vantorel
