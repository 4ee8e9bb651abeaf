#include "tbalancer/silent_items.h"

#include <gtest/gtest.h>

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

// The items timed out in this order, one request each.
TSilentItems SilentSet(const std::vector<int>& slots) {
  TSilentItems silent;
  for (const int slot : slots) silent.TimedOut(slot);
  return silent;
}

struct TOrderCase {
  const char* Label;
  std::vector<int> Silent;  // in the order they timed out
  std::vector<int> Order;
};

TEST(SilentItemsTest, TheAlarmComesFirstAndKnownSilentItemsAfterAllOthers) {
  const std::vector<TOrderCase> cases = {
      {"none silent: the alarm, then table order",
       {},
       {kAlarmSlot, kFirst, kSecond, kSensorNameSlot}},
      {"one early item", {kSecond}, {kAlarmSlot, kFirst, kSensorNameSlot, kSecond}},
      {"the first item", {kFirst}, {kAlarmSlot, kSecond, kSensorNameSlot, kFirst}},
      {"the silent alarm waits behind the answering items",
       {kAlarmSlot},
       {kFirst, kSecond, kSensorNameSlot, kAlarmSlot}},
      {"two: the one asked least recently first",
       {kSensorNameSlot, kFirst},
       {kAlarmSlot, kSecond, kSensorNameSlot, kFirst}},
      {"two, timed out the other way round",
       {kFirst, kSensorNameSlot},
       {kAlarmSlot, kSecond, kFirst, kSensorNameSlot}},
      {"all silent: in the order they were last asked",
       {kSecond, kAlarmSlot, kFirst, kSensorNameSlot},
       {kSecond, kAlarmSlot, kFirst, kSensorNameSlot}},
      {"a slot without a name is never asked",
       {kUnnamed},
       {kAlarmSlot, kFirst, kSecond, kSensorNameSlot}},
  };
  for (const TOrderCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(SilentSet(c.Silent).RequestOrder(SmallTable()), c.Order);
  }
}

TEST(SilentItemsTest, AnItemThatAnswersAgainGoesBackToItsPlace) {
  TSilentItems silent = SilentSet({kSecond, kAlarmSlot});
  silent.Answered(kSecond);
  silent.Answered(kAlarmSlot);
  EXPECT_FALSE(silent.Contains(kSecond));
  EXPECT_EQ(silent.RequestOrder(SmallTable()),
            (std::vector<int>{kAlarmSlot, kFirst, kSecond, kSensorNameSlot}));
}

// The passes of a server on which k items stay silent: each pass asks the answering
// items and then the silent ones until the first time-out. Each silent item is
// asked once in every k passes, however many there are and wherever they stand.
TEST(SilentItemsTest, SilentItemsAreAskedInTurn) {
  TItemNames names;
  TModeNames modes;
  BuildItemTable(names, modes);
  const std::vector<std::vector<int>> sets = {
      {kTemperatureSlot + 3},
      {kTemperatureSlot + 3, kTemperatureSlot + 7},
      {kTemperatureSlot + 3, kTemperatureSlot + 7, kChannelModeSlot + 3},
      {kAlarmSlot, kTemperatureSlot + 3},
      {kFirst, kAlarmSlot, kChannelModeSlot, kFlowUnitSlot, kSensorNameSlot + 13},
  };
  for (const std::vector<int>& set : sets) {
    SCOPED_TRACE(testing::Message() << set.size() << " silent, the first slot " << set[0]);
    const auto isSilent = [&](int slot) {
      for (const int s : set) {
        if (s == slot) return true;
      }
      return false;
    };
    TSilentItems silent;
    std::vector<int> askedInPass(kSlotCount, -1);  // the last pass that asked the slot
    const int passes = 4 * static_cast<int>(set.size()) + 2;
    for (int pass = 0; pass < passes; ++pass) {
      for (const int slot : silent.RequestOrder(names)) {
        askedInPass[slot] = pass;
        if (isSilent(slot)) {
          silent.TimedOut(slot);
          break;
        }
        silent.Answered(slot);
      }
      // Once every silent item is known (one pass each), the turns hold.
      if (pass < static_cast<int>(set.size())) continue;
      for (const int slot : set) {
        EXPECT_GT(askedInPass[slot], pass - static_cast<int>(set.size()))
            << "slot " << slot << " not asked in the last " << set.size() << " passes, at pass "
            << pass;
      }
      for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!names[slot].empty() && !isSilent(slot)) {
          EXPECT_EQ(askedInPass[slot], pass) << "answering slot " << slot << " missed";
        }
      }
    }
  }
}

// --- whether a pass had contact

enum class TEvent { Data, Refused, TimedOut };

struct TRequest {
  int Slot;
  TEvent Event;
};

struct TContactCase {
  const char* Label;
  std::vector<TRequest> Requests;  // as the pass made them, up to its end
  bool Contact;
};

TEST(PassRecordTest, ContactMeansTheAlarmItemAnsweredWithDataInThisPass) {
  const std::vector<TContactCase> cases = {
      {"every item answered",
       {{kAlarmSlot, TEvent::Data}, {kFirst, TEvent::Data}, {kSecond, TEvent::Data}},
       true},
      {"the alarm answered, another item times out",
       {{kAlarmSlot, TEvent::Data}, {kFirst, TEvent::Data}, {kSecond, TEvent::TimedOut}},
       true},
      {"the alarm answered, other items refused",
       {{kAlarmSlot, TEvent::Data}, {kFirst, TEvent::Refused}},
       true},
      {"the alarm times out", {{kAlarmSlot, TEvent::TimedOut}}, false},
      {"the alarm refused", {{kAlarmSlot, TEvent::Refused}, {kFirst, TEvent::Data}}, false},
      {"the others answer, the silent alarm asked last times out",
       {{kFirst, TEvent::Data}, {kSecond, TEvent::Data}, {kAlarmSlot, TEvent::TimedOut}},
       false},
      {"the pass ended before the alarm", {{kFirst, TEvent::Data}}, false},
      {"the conversation ended before any answer", {}, false},
  };
  for (const TContactCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TSilentItems silent;
    TPassRecord pass(silent);
    for (const TRequest& request : c.Requests) {
      if (request.Event == TEvent::TimedOut) {
        pass.TimedOut(request.Slot);
      } else {
        pass.Answered(request.Slot, request.Event == TEvent::Data);
      }
      EXPECT_EQ(silent.Contains(request.Slot), request.Event == TEvent::TimedOut);
    }
    EXPECT_EQ(pass.Contact(), c.Contact);
  }
}

}  // namespace
}  // namespace vantorel
