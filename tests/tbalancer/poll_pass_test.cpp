#include "tbalancer/poll_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tbalancer/item_table.h"
#include "vfd/screen_texts.h"

namespace vantorel {
namespace {

struct TReceivedCase {
  const char* Label;
  std::string Bytes;
  std::string Text;
};

TEST(ReceivedTextTest, EndsAtTheFirstZeroByteAndIsCutAtTheBound) {
  const std::string atBound(kMaxReceivedBytes, 'A');
  const std::vector<TReceivedCase> cases = {
      {"with its zero byte", std::string("45\0", 3), "45"},
      {"without a zero byte", "45", "45"},
      {"only a zero byte", std::string(1, '\0'), ""},
      {"no bytes", "", ""},
      {"bytes after the zero byte", std::string("a\0b", 3), "a"},
      {"control bytes and high bytes kept", "\x01\r\n\t\xB0\xFF", "\x01\r\n\t\xB0\xFF"},
      {"as long as the bound", atBound, atBound},
      {"as long as the bound, then its zero byte", atBound + '\0', atBound},
      {"longer than the bound", atBound + "BBBB", atBound},
      {"megabytes", std::string(4 * 1024 * 1024, 'C'), std::string(kMaxReceivedBytes, 'C')},
      {"a zero byte beyond the bound", atBound + "B" + '\0', atBound},
  };
  for (const TReceivedCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const auto* data = reinterpret_cast<const unsigned char*>(c.Bytes.data());
    EXPECT_EQ(ReceivedText(data, c.Bytes.size()), c.Text);
  }
}

// --- passes against a scripted server, on a clock the test drives

constexpr std::uint64_t kAnswerMs = 2;        // one answered request
constexpr std::uint64_t kPollTimerMs = 2000;  // from the end of a pass to the next
constexpr std::uint64_t kSecond = 1000;
const int kTemp3 = kTemperatureSlot + 3;
const int kTemp7 = kTemperatureSlot + 7;
const int kMode3 = kChannelModeSlot + 3;

// What the server does with one request: the item, the time it comes, and how many
// requests for the item came before it.
using TScript =
    std::function<TRequestResult(const std::string& item, std::uint64_t nowMs, int before)>;

TRequestResult Data(const std::string& text) { return {TRequestOutcome::Data, text}; }
TRequestResult Silence() { return {TRequestOutcome::TimedOut, std::string()}; }

// The values of a well server: the alarm 0, everything else 50 (a temperature of 25.0).
TRequestResult Well(const std::string& item) { return Data(item == "alarm" ? "0" : "50"); }

// What the display could show at one moment: whether the link has contact, and each
// slot's text with whether it is the server's current value.
struct TLook {
  std::uint64_t Ms = 0;
  bool Contact = false;
  std::vector<std::string> Shown;
  std::vector<bool> Current;
};

// The poll's passes on the script, one after another as the poll timer runs them.
// The display looks at the shared state at every request and at the end of every
// wait: the state changes only between them, and a value only ages meanwhile, so the
// look just before each change is the worst one of its stretch.
class TSimulation : public TPassServer {
 public:
  explicit TSimulation(TScript script) : script_(std::move(script)) {
    BuildItemTable(state_.ItemNames, state_.ModeNames);
  }

  bool MayAsk() override { return true; }

  TRequestResult Request(const std::string& item) override {
    Look();
    const TRequestResult result = script_(item, nowMs_, asked_[item]++);
    requests_.push_back({nowMs_, item, result.Outcome});
    Advance(result.Outcome == TRequestOutcome::TimedOut ? kRequestTimeoutMs : kAnswerMs);
    return result;
  }

  std::uint64_t NowMs() override { return nowMs_; }

  // Passes until the clock reaches `untilMs`; each pass's contact goes to Connected at
  // its end, as the poll does.
  void RunUntil(std::uint64_t untilMs) {
    while (nowMs_ < untilMs) {
      ++passes_;
      state_.Connected = RequestItems(*this, silent_, state_, '.');
      Look();
      Advance(kPollTimerMs);
    }
  }

  struct TRequestLine {
    std::uint64_t Ms;
    std::string Item;
    TRequestOutcome Outcome;
  };

  const std::vector<TLook>& Looks() const { return looks_; }
  const std::vector<TRequestLine>& Requests() const { return requests_; }
  int Passes() const { return passes_; }

 private:
  void Advance(std::uint64_t ms) {
    nowMs_ += ms - 1;
    Look();  // the worst moment of the wait
    ++nowMs_;
  }

  void Look() {
    TLook look;
    look.Ms = nowMs_;
    look.Contact = HasContact(state_, nowMs_);
    for (int slot = 0; slot < kSlotCount; ++slot) {
      look.Shown.push_back(state_.ItemValues.ReadAt(slot, nowMs_));
      look.Current.push_back(state_.ItemValues.CurrentAt(slot, nowMs_));
    }
    looks_.push_back(std::move(look));
  }

  TScript script_;
  TSharedState state_;
  TSilentItems silent_;
  std::uint64_t nowMs_ = 0;
  int passes_ = 0;
  std::map<std::string, int> asked_;
  std::vector<TRequestLine> requests_;
  std::vector<TLook> looks_;
};

// The looks in [fromMs, toMs).
std::vector<const TLook*> LooksIn(const TSimulation& run, std::uint64_t fromMs,
                                  std::uint64_t toMs) {
  std::vector<const TLook*> looks;
  for (const TLook& look : run.Looks()) {
    if (look.Ms >= fromMs && look.Ms < toMs) looks.push_back(&look);
  }
  return looks;
}

// The first look at or after fromMs from which on `holds` stays true up to toMs.
std::optional<std::uint64_t> HoldsFrom(const TSimulation& run, std::uint64_t fromMs,
                                       std::uint64_t toMs,
                                       const std::function<bool(const TLook&)>& holds) {
  std::optional<std::uint64_t> since;
  for (const TLook* look : LooksIn(run, fromMs, toMs)) {
    if (!holds(*look)) {
      since.reset();
    } else if (!since) {
      since = look->Ms;
    }
  }
  return since;
}

bool AllCurrentBut(const TLook& look, const std::vector<int>& except) {
  TItemNames names;
  TModeNames modes;
  BuildItemTable(names, modes);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (names[slot].empty() || std::count(except.begin(), except.end(), slot) > 0) continue;
    if (!look.Current[slot]) return false;
  }
  return true;
}

// The time from the end of the first pass that read every answering item: before it,
// items behind the first silence of the run are not read yet.
constexpr std::uint64_t kWarmUpMs = 2 * (kRequestTimeoutMs + kPollTimerMs) + kSecond;
constexpr std::uint64_t kRunMs = 120 * kSecond;
// The end of a first pass in which every item answered.
constexpr std::uint64_t kFirstPassMs = kNamedSlotCount * kAnswerMs;

TEST(PollPassSimulation, AServerThatAnswersEverythingIsShownCurrentWithContactThroughout) {
  TSimulation run([](const std::string& item, std::uint64_t, int) { return Well(item); });
  run.RunUntil(kRunMs);
  // From the first answer of the alarm on every look has contact, from the end of
  // the first pass on every value is current.
  for (const TLook* look : LooksIn(run, kAnswerMs, kRunMs)) {
    ASSERT_TRUE(look->Contact) << "at " << look->Ms << " ms";
    if (look->Ms >= kFirstPassMs) ASSERT_TRUE(AllCurrentBut(*look, {})) << "at " << look->Ms;
  }
  EXPECT_EQ(run.Requests().front().Item, "alarm") << "the alarm is asked first";
}

// Silent from the first contact on: the alarm answering, "No contact" never shows;
// the silent item shows its no-data value from the start and every other item is
// current once the passes have found which item is silent.
TEST(PollPassSimulation, OneItemSilentFromTheStartNeverCostsTheContact) {
  TSimulation run([](const std::string& item, std::uint64_t, int) {
    return item == "temp(3)" ? Silence() : Well(item);
  });
  run.RunUntil(kRunMs);
  for (const TLook* look : LooksIn(run, kAnswerMs, kRunMs)) {
    ASSERT_TRUE(look->Contact) << "at " << look->Ms << " ms";
    ASSERT_EQ(look->Shown[kTemp3], "0.0") << "at " << look->Ms << " ms";
  }
  for (const TLook* look : LooksIn(run, kWarmUpMs, kRunMs)) {
    ASSERT_TRUE(AllCurrentBut(*look, {kTemp3})) << "at " << look->Ms << " ms";
  }
}

// temp(3) and temp(7) silent: temp(7) shows its no-data value within its lifetime of
// its silence, and when it answers again its new value is current within two passes
// (it is asked every second pass), though temp(3) stays silent.
TEST(PollPassSimulation, TwoSilentItemsAreAskedInTurnAndTheOneThatAnswersAgainIsHeard) {
  constexpr std::uint64_t kSilentFrom = 20 * kSecond;
  constexpr std::uint64_t kBackAt = 70 * kSecond;
  TSimulation run([](const std::string& item, std::uint64_t now, int) {
    if (item == "temp(3)") return Silence();
    if (item == "temp(7)") {
      if (now < kSilentFrom) return Data("80");
      return now < kBackAt ? Silence() : Data("91");
    }
    return Well(item);
  });
  run.RunUntil(kRunMs + kBackAt);
  for (const TLook* look : LooksIn(run, kAnswerMs, kRunMs + kBackAt)) {
    ASSERT_TRUE(look->Contact) << "at " << look->Ms << " ms";
  }
  const auto noData = HoldsFrom(run, kSilentFrom, kBackAt,
                                [](const TLook& look) { return look.Shown[kTemp7] == "0.0"; });
  ASSERT_TRUE(noData.has_value());
  EXPECT_LE(*noData - kSilentFrom, kValueLifetimeMs + kRequestTimeoutMs);
  const auto heard = HoldsFrom(run, kBackAt, kRunMs + kBackAt, [](const TLook& look) {
    return look.Shown[kTemp7] == "45.5" && look.Current[kTemp7];
  });
  ASSERT_TRUE(heard.has_value()) << "the new value never showed";
  std::printf(
      "temp(7): no-data %.1f s after its silence, its new value %.1f s after it "
      "answers again\n",
      static_cast<double>(*noData - kSilentFrom) / kSecond,
      static_cast<double>(*heard - kBackAt) / kSecond);
  EXPECT_LE(*heard - kBackAt, 2 * (kRequestTimeoutMs + kPollTimerMs + kSecond));
}

// temp(3) and the alarm item silent: "No contact" until the alarm answers; then the
// alarm it reports is current within two passes.
TEST(PollPassSimulation, ASilentAlarmIsNoContactUntilItAnswersWithItsAlarm) {
  constexpr std::uint64_t kAlarmBackAt = 40 * kSecond;
  TSimulation run([](const std::string& item, std::uint64_t now, int) {
    if (item == "temp(3)") return Silence();
    if (item == "alarm") return now < kAlarmBackAt ? Silence() : Data("12");
    return Well(item);
  });
  run.RunUntil(kAlarmBackAt + kRunMs);
  for (const TLook* look : LooksIn(run, 0, kAlarmBackAt)) {
    ASSERT_FALSE(look->Contact) << "at " << look->Ms << " ms";
  }
  const auto alarm = HoldsFrom(run, kAlarmBackAt, kAlarmBackAt + kRunMs, [](const TLook& look) {
    return look.Contact && look.Shown[kAlarmSlot] == "12";
  });
  ASSERT_TRUE(alarm.has_value()) << "the alarm never showed";
  std::printf("the alarm current %.1f s after it answers again\n",
              static_cast<double>(*alarm - kAlarmBackAt) / kSecond);
  EXPECT_LE(*alarm - kAlarmBackAt, 2 * (kRequestTimeoutMs + kPollTimerMs + kSecond));
}

// An item that answers every other request costs a time-out every other pass; the
// server answers the alarm every pass, so "No contact" never shows, the other items
// stay current, and the flaky one is current or shows its no-data value.
TEST(PollPassSimulation, AnItemAnsweringEveryOtherRequestNeverCostsTheContact) {
  TSimulation run([](const std::string& item, std::uint64_t, int before) {
    if (item == "temp(4)") return before % 2 == 0 ? Data("60") : Silence();
    return Well(item);
  });
  run.RunUntil(kRunMs);
  const int flaky = kTemperatureSlot + 4;
  for (const TLook* look : LooksIn(run, kAnswerMs, kRunMs)) {
    ASSERT_TRUE(look->Contact) << "at " << look->Ms << " ms";
    if (look->Ms >= kFirstPassMs) ASSERT_TRUE(AllCurrentBut(*look, {flaky})) << "at " << look->Ms;
    ASSERT_TRUE(look->Current[flaky] ? look->Shown[flaky] == "30.0" : look->Shown[flaky] == "0.0");
  }
}

// The server answers nothing for 20 s (it hangs), then everything again: "No contact"
// within a value's lifetime of the silence, and current values with contact within
// that time of the return.
TEST(PollPassSimulation, AServerSilentFor20SecondsIsNoContactUntilItAnswersAgain) {
  constexpr std::uint64_t kHungFrom = 30 * kSecond + 1;
  constexpr std::uint64_t kBackAt = kHungFrom + 20 * kSecond;
  TSimulation run([](const std::string& item, std::uint64_t now, int) {
    return now >= kHungFrom && now < kBackAt ? Silence() : Well(item);
  });
  run.RunUntil(kBackAt + kRunMs);
  const auto lost =
      HoldsFrom(run, kHungFrom, kBackAt, [](const TLook& look) { return !look.Contact; });
  ASSERT_TRUE(lost.has_value());
  EXPECT_LE(*lost - kHungFrom, kValueLifetimeMs);
  const auto back = HoldsFrom(run, kBackAt, kBackAt + kRunMs, [](const TLook& look) {
    return look.Contact && AllCurrentBut(look, {});
  });
  ASSERT_TRUE(back.has_value());
  EXPECT_LE(*back - kBackAt, kValueLifetimeMs);
  std::printf(
      "no contact %.1f s after the server fell silent; all current %.1f s after it "
      "answered again\n",
      static_cast<double>(*lost - kHungFrom) / kSecond,
      static_cast<double>(*back - kBackAt) / kSecond);
}

// The alarm item falls silent while the rest answers: "No contact" within a value's
// lifetime, for as long as it stays silent.
TEST(PollPassSimulation, ASilentAlarmItemIsNoContact) {
  constexpr std::uint64_t kSilentFrom = 30 * kSecond + 1;
  TSimulation run([](const std::string& item, std::uint64_t now, int) {
    return item == "alarm" && now >= kSilentFrom ? Silence() : Well(item);
  });
  run.RunUntil(kSilentFrom + kRunMs);
  const auto lost = HoldsFrom(run, kSilentFrom, kSilentFrom + kRunMs,
                              [](const TLook& look) { return !look.Contact; });
  ASSERT_TRUE(lost.has_value());
  EXPECT_LE(*lost - kSilentFrom, kValueLifetimeMs);
}

// Three items silent from the start: how many passes until each was asked once, and
// then each is asked every third pass.
TEST(PollPassSimulation, ThreeSilentItemsAreEachAskedWithinThreePasses) {
  TSimulation run([](const std::string& item, std::uint64_t, int) {
    return item == "temp(3)" || item == "temp(7)" || item == "mode(3)" ? Silence() : Well(item);
  });
  run.RunUntil(kRunMs);
  std::map<std::string, std::vector<std::uint64_t>> askedAt;
  for (const auto& request : run.Requests()) askedAt[request.Item].push_back(request.Ms);
  std::uint64_t allAsked = 0;
  for (const char* item : {"temp(3)", "temp(7)", "mode(3)"}) {
    ASSERT_FALSE(askedAt[item].empty()) << item;
    allAsked = std::max(allAsked, askedAt[item].front());
    EXPECT_LE(kRunMs - askedAt[item].back(), 3 * (kRequestTimeoutMs + kPollTimerMs + kSecond))
        << item << " no longer asked";
    for (size_t i = 1; i < askedAt[item].size(); ++i) {
      EXPECT_LE(askedAt[item][i] - askedAt[item][i - 1],
                3 * (kRequestTimeoutMs + kPollTimerMs + kSecond))
          << item;
    }
  }
  int passes = 0;
  for (const auto& request : run.Requests()) {
    if (request.Item == "alarm") ++passes;  // asked first in every pass here
    if (request.Ms == allAsked) break;
  }
  std::printf("three silent items: each asked once after %d passes\n", passes);
  EXPECT_EQ(passes, 3);
}

}  // namespace
}  // namespace vantorel
