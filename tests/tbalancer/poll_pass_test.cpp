#include "tbalancer/poll_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

constexpr std::uint64_t kPollTimerMs = 2000;  // from the end of a pass to the next
constexpr std::uint64_t kSecond = 1000;
constexpr std::uint64_t kMinute = 60 * kSecond;
// How often the display looks while no pass runs.
constexpr std::uint64_t kIdleLookMs = 100;
const int kTemp7 = kTemperatureSlot + 7;

// What the server does with one request: the item, the time it comes, and how many
// requests for the item came before it.
using TScript =
    std::function<TRequestResult(const std::string& item, std::uint64_t nowMs, int before)>;

TRequestResult Data(const std::string& text) { return {TRequestOutcome::Data, text}; }
TRequestResult Silence() { return {TRequestOutcome::TimedOut, std::string()}; }
TRequestResult Refusal() { return {TRequestOutcome::Refused, std::string()}; }
TRequestResult Ending() { return {TRequestOutcome::Ended, std::string()}; }

// The values of a well server: the alarm 0, everything else 50 (a temperature of 25.0).
TRequestResult Well(const std::string& item) { return Data(item == "alarm" ? "0" : "50"); }

// A well server but for the silent items, which never answer, and the flaky one,
// which answers every other request (the first, the third, ...) with 60.
TScript Serving(std::set<std::string> silent, std::string flaky = std::string()) {
  return [silent, flaky](const std::string& item, std::uint64_t, int before) {
    if (silent.count(item) > 0) return Silence();
    if (item == flaky) return before % 2 == 0 ? Data("60") : Silence();
    return Well(item);
  };
}

const TItemNames& Names() {
  static const TItemNames names = [] {
    TItemNames table;
    TModeNames modes;
    BuildItemTable(table, modes);
    return table;
  }();
  return names;
}

int SlotOf(const std::string& item) {
  const TItemNames& names = Names();
  return static_cast<int>(std::find(names.begin(), names.end(), item) - names.begin());
}

// The time of a pass that asks every answering item and meets one time-out.
std::uint64_t PassMs(std::uint64_t answerMs, int silentItems) {
  return (kNamedSlotCount - silentItems) * answerMs + (silentItems > 0 ? kRequestTimeoutMs : 0) +
         kPollTimerMs;
}

// What the display could show at one moment: whether the link has contact, and each
// slot's text with whether it is the server's current value.
struct TLook {
  std::uint64_t Ms = 0;
  bool Contact = false;
  std::vector<std::string> Shown;
  std::vector<bool> Current;
  std::uint64_t WorstAgeMs = 0;  // of a value shown as current, since its answer
};

// The poll's passes on the script, one after another as the poll timer runs them.
// The display looks at the shared state at every request and at the end of every
// wait: the state changes only between them, and a value only ages meanwhile, so the
// look just before each change is the worst one of its stretch.
class TSimulation : public TPassServer {
 public:
  explicit TSimulation(TScript script, std::uint64_t answerMs = 2)
      : script_(std::move(script)), answerMs_(answerMs) {
    BuildItemTable(state_.ItemNames, state_.ModeNames);
  }

  // Every answered request takes this long from now on.
  void SetAnswerMs(std::uint64_t ms) { answerMs_ = ms; }
  // The next request for `item` takes `ms` before the script's answer: the thread held
  // up inside the request, or the machine asleep.
  void HoldNextRequest(const std::string& item, std::uint64_t ms) {
    heldItem_ = item;
    heldMs_ = ms;
  }

  bool MayAsk() override { return true; }

  TRequestResult Request(const std::string& item) override {
    Look();
    const std::uint64_t start = nowMs_;
    const TRequestResult result = script_(item, nowMs_, asked_[item]++);
    if (item == heldItem_) {
      // The display goes on looking while the request is held.
      heldItem_.clear();
      Idle(heldMs_ - 1);
      Advance(1);
    } else {
      Advance(result.Outcome == TRequestOutcome::TimedOut ? kRequestTimeoutMs : answerMs_);
    }
    if (result.Outcome == TRequestOutcome::Data) answeredAtMs_[item] = nowMs_;
    requests_.push_back({start, nowMs_, item, result.Outcome});
    return result;
  }

  std::uint64_t NowMs() override { return nowMs_; }

  // Passes until the clock reaches `untilMs`; each pass's contact goes to Connected at
  // its end, as the poll does.
  void RunUntil(std::uint64_t untilMs) {
    while (nowMs_ < untilMs) {
      const std::uint64_t start = nowMs_;
      state_.Connected = RequestItems(*this, silent_, state_, '.');
      longestPassMs_ = std::max(longestPassMs_, nowMs_ - start);
      ++passes_;
      Look();
      Advance(kPollTimerMs);
    }
  }

  // No pass runs for `ms`: the poll stopped, or the thread is held up between passes.
  void Idle(std::uint64_t ms) {
    const std::uint64_t until = nowMs_ + ms;
    while (nowMs_ < until) Advance(std::min(kIdleLookMs, until - nowMs_));
  }

  // The poll was down for `ms` (a sleep; the display is down too and looks at
  // nothing), and comes back as the poll's first pass after a close of the link does:
  // forgetting what the passes read before.
  void Return(std::uint64_t ms) {
    nowMs_ += ms;
    state_.ItemValues.ForgetAnswers();
  }

  struct TRequestLine {
    std::uint64_t Ms;
    std::uint64_t EndMs;
    std::string Item;
    TRequestOutcome Outcome;
  };

  const std::vector<TLook>& Looks() const { return looks_; }
  const std::vector<TRequestLine>& Requests() const { return requests_; }
  int Passes() const { return passes_; }
  std::uint64_t NowMsNow() const { return nowMs_; }
  std::uint64_t LongestPassMs() const { return longestPassMs_; }
  // The latest answer with data for `item`; 0 for none.
  std::uint64_t AnsweredAtMs(const std::string& item) const {
    const auto found = answeredAtMs_.find(item);
    return found == answeredAtMs_.end() ? 0 : found->second;
  }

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
      const bool current = state_.ItemValues.CurrentAt(slot, nowMs_);
      look.Current.push_back(current);
      const std::uint64_t answered = AnsweredAtMs(state_.ItemNames[slot]);
      if (current && answered > 0 && nowMs_ > answered) {
        look.WorstAgeMs = std::max(look.WorstAgeMs, nowMs_ - answered);
      }
    }
    looks_.push_back(std::move(look));
  }

  TScript script_;
  std::uint64_t answerMs_;
  std::string heldItem_;
  std::uint64_t heldMs_ = 0;
  TSharedState state_;
  TSilentItems silent_;
  std::uint64_t nowMs_ = 0;
  std::uint64_t longestPassMs_ = 0;
  int passes_ = 0;
  std::map<std::string, int> asked_;
  std::map<std::string, std::uint64_t> answeredAtMs_;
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

// The first look in [fromMs, toMs) at which `holds`.
std::optional<std::uint64_t> FirstLook(const TSimulation& run, std::uint64_t fromMs,
                                       std::uint64_t toMs,
                                       const std::function<bool(const TLook&)>& holds) {
  for (const TLook* look : LooksIn(run, fromMs, toMs)) {
    if (holds(*look)) return look->Ms;
  }
  return std::nullopt;
}

bool AllCurrentBut(const TLook& look, const std::vector<int>& except) {
  const TItemNames& names = Names();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (names[slot].empty() || std::count(except.begin(), except.end(), slot) > 0) continue;
    if (!look.Current[slot]) return false;
  }
  return true;
}

bool NoneCurrent(const TLook& look) {
  return std::none_of(look.Current.begin(), look.Current.end(), [](bool c) { return c; });
}

double Seconds(std::uint64_t ms) { return static_cast<double>(ms) / kSecond; }

// The slots of the items that may show their no-data text.
std::vector<int> SlotsOf(const std::set<std::string>& silent, const std::string& flaky) {
  std::vector<int> slots;
  for (const std::string& item : silent) slots.push_back(SlotOf(item));
  if (!flaky.empty()) slots.push_back(SlotOf(flaky));
  return slots;
}

// How long a run lasts: long enough for a dozen passes at the slowest answer time.
constexpr std::uint64_t kTableRunMs = 6 * kMinute;

struct TAnswerCase {
  const char* Label;
  std::uint64_t AnswerMs;
  std::set<std::string> Silent;
  std::string Flaky;
};

// Whatever the answer time up to 250 ms per request: every item that the server
// answers whenever it is asked stays current and "No contact" never shows; a silent
// item shows its no-data text throughout; a flaky one shows its value while it is
// current and its no-data text otherwise, and the items behind it stay current.
TEST(PollPassSimulation, EveryAnsweringItemStaysCurrentWithContactAtAnyAnswerTime) {
  const std::set<std::string> none;
  const std::set<std::string> temp3 = {"temp(3)"};
  const std::vector<TAnswerCase> cases = {
      {"all answer", 2, none, ""},
      {"all answer", 20, none, ""},
      {"all answer", 60, none, ""},
      {"all answer", 100, none, ""},
      {"all answer", 200, none, ""},
      {"all answer", 250, none, ""},
      {"temp(3) silent", 2, temp3, ""},
      {"temp(3) silent", 20, temp3, ""},
      {"temp(3) silent", 60, temp3, ""},
      {"temp(3) silent", 100, temp3, ""},
      {"temp(3) silent", 250, temp3, ""},
      {"temp(4) flaky", 2, none, "temp(4)"},
      {"temp(4) flaky", 20, none, "temp(4)"},
      {"temp(4) flaky", 50, none, "temp(4)"},
      {"temp(4) flaky", 200, none, "temp(4)"},
  };
  // A row's failed assertion ends that row only.
  const auto check = [&](const TAnswerCase& c) {
    SCOPED_TRACE(std::string(c.Label) + " at " + std::to_string(c.AnswerMs) + " ms");
    TSimulation run(Serving(c.Silent, c.Flaky), c.AnswerMs);
    run.RunUntil(kTableRunMs);
    EXPECT_EQ(run.Requests().front().Item, "alarm") << "the alarm is asked first";
    const std::vector<int> mayLack = SlotsOf(c.Silent, c.Flaky);
    // From the first answer of the alarm on every look has contact, and once every
    // answering item has been read they all stay current.
    for (const TLook* look : LooksIn(run, c.AnswerMs, kTableRunMs)) {
      ASSERT_TRUE(look->Contact) << "at " << look->Ms << " ms";
      for (const std::string& item : c.Silent) ASSERT_EQ(look->Shown[SlotOf(item)], "0.0");
      if (!c.Flaky.empty()) {
        const int flaky = SlotOf(c.Flaky);
        ASSERT_EQ(look->Shown[flaky], look->Current[flaky] ? "30.0" : "0.0");
      }
    }
    const auto allCurrent = HoldsFrom(
        run, 0, kTableRunMs, [&](const TLook& look) { return AllCurrentBut(look, mayLack); });
    ASSERT_TRUE(allCurrent.has_value()) << "some answering item shows its no-data text";
    // The first pass reads every item up to the first silent one, the second the rest.
    const std::uint64_t readBy = c.Silent.empty()
                                     ? kNamedSlotCount * c.AnswerMs
                                     : 2 * PassMs(c.AnswerMs, static_cast<int>(c.Silent.size()));
    EXPECT_LE(*allCurrent, readBy) << "read late";
    std::uint64_t worstAge = 0;
    for (const TLook* look : LooksIn(run, *allCurrent, kTableRunMs)) {
      worstAge = std::max(worstAge, look->WorstAgeMs);
    }
    std::printf(
        "%-15s %3llu ms per answer: longest pass %5.1f s, worst age of a current value "
        "%5.1f s, all current from %5.1f s\n",
        c.Label, static_cast<unsigned long long>(c.AnswerMs), Seconds(run.LongestPassMs()),
        Seconds(worstAge), Seconds(*allCurrent));
  };
  for (const TAnswerCase& c : cases) check(c);
}

struct TPhaseCase {
  const char* Label;
  std::set<std::string> Silent;
  // The answer time, and until when it holds.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Phases;
};

// A server whose answer time changes between passes: the pass that first meets the
// slower answers runs longer than any pass before it, and the values it has not yet
// read again stay current while it runs.
TEST(PollPassSimulation, AServerThatSlowsDownOrSpeedsUpBetweenPassesStaysCurrent) {
  const std::vector<TPhaseCase> cases = {
      {"2 ms, then 250 ms", {}, {{2, kMinute}, {250, 4 * kMinute}}},
      {"250 ms, then 2 ms", {}, {{250, 2 * kMinute}, {2, 3 * kMinute}}},
      {"2, 100, then 250 ms", {}, {{2, 40 * kSecond}, {100, 100 * kSecond}, {250, 4 * kMinute}}},
      {"temp(3) silent; 20 ms, then 100 ms", {"temp(3)"}, {{20, kMinute}, {100, 4 * kMinute}}},
  };
  // A row's failed assertion ends that row only.
  const auto check = [&](const TPhaseCase& c) {
    SCOPED_TRACE(c.Label);
    TSimulation run(Serving(c.Silent), c.Phases.front().first);
    for (const auto& [answerMs, untilMs] : c.Phases) {
      run.SetAnswerMs(answerMs);
      run.RunUntil(untilMs);
    }
    const std::uint64_t end = run.NowMsNow();
    for (const TLook* look : LooksIn(run, c.Phases.front().first, end)) {
      ASSERT_TRUE(look->Contact) << "at " << look->Ms << " ms";
    }
    const auto allCurrent = HoldsFrom(
        run, 0, end, [&](const TLook& look) { return AllCurrentBut(look, SlotsOf(c.Silent, "")); });
    ASSERT_TRUE(allCurrent.has_value());
    EXPECT_LE(*allCurrent, 2 * PassMs(c.Phases.front().first, static_cast<int>(c.Silent.size())));
  };
  for (const TPhaseCase& c : cases) check(c);
}

struct THoldCase {
  const char* Label;
  std::uint64_t AnswerMs;
  bool InsideARequest;  // else between passes
};

// The poll stops (the thread held up between passes, a timer that no longer comes),
// or one request is held a minute (the thread held up inside it, or the machine
// asleep while it waits): what the passes read before is no longer vouched for. Once
// a value is older than 15 s, or than the last two passes, the time the running one
// spent in requests (each counted up to its time-out) and two gaps, it shows its
// no-data text, and the alarm code's expiry is "No contact", before anything answers
// again.
TEST(PollPassSimulation, ValuesExpireWhenThePollIsHeldUp) {
  constexpr std::uint64_t kHeldMs = kMinute;
  const std::vector<THoldCase> cases = {
      {"the poll stops after passes at 2 ms", 2, false},
      {"the poll stops after passes at 250 ms", 250, false},
      {"a request held a minute, passes at 2 ms", 2, true},
      {"a request held a minute, passes at 250 ms", 250, true},
  };
  // A row's failed assertion ends that row only.
  const auto check = [&](const THoldCase& c) {
    SCOPED_TRACE(c.Label);
    TSimulation run(Serving({}), c.AnswerMs);
    run.RunUntil(kMinute);
    const std::uint64_t heldFrom = run.NowMsNow();
    const std::uint64_t pass = run.LongestPassMs();
    if (c.InsideARequest) {
      run.HoldNextRequest("temp(10)", kHeldMs);
      run.RunUntil(heldFrom + 1);  // one pass, with the held request
    } else {
      run.Idle(kHeldMs);
    }
    const std::uint64_t alarmAnswered = run.AnsweredAtMs("alarm");
    const auto lost =
        FirstLook(run, heldFrom, run.NowMsNow(), [](const TLook& look) { return !look.Contact; });
    ASSERT_TRUE(lost.has_value()) << "contact with a poll that no longer reads the alarm";
    // A held request counts up to kLongestRequestMs toward its pass.
    const std::uint64_t running = c.InsideARequest ? pass + kLongestRequestMs : 0;
    const std::uint64_t lifetime = std::max(kValueLifetimeMs, 2 * pass + 2 * kPassGapMs + running);
    EXPECT_LE(*lost - alarmAnswered, lifetime + kIdleLookMs) << "the alarm code outlived the poll";
    const auto expired = FirstLook(run, heldFrom, run.NowMsNow(),
                                   [](const TLook& look) { return NoneCurrent(look); });
    ASSERT_TRUE(expired.has_value()) << "a value current a minute after its answer";
    std::printf(
        "%s: \"No contact\" %.1f s after the alarm's answer, no value current %.1f s "
        "after the hold began\n",
        c.Label, Seconds(*lost - alarmAnswered), Seconds(*expired - heldFrom));
  };
  for (const THoldCase& c : cases) check(c);
}

struct TReturnCase {
  const char* Label;
  std::uint64_t AnswerMs;
  std::uint64_t AsleepMs;
  TRequestResult Temp3;  // what temp(3) gets in the first pass after the return
};

// The poll comes back after a sleep, and its first pass ends at temp(3): the items
// behind it were read before the sleep, recently enough for their lives, and still
// show their no-data texts until a pass reads them again. Items read since the return
// are current, and so is the contact.
TEST(PollPassSimulation, AfterAReturnNoValueFromBeforeIsCurrent) {
  const std::vector<TReturnCase> cases = {
      {"2 ms, 5 s asleep, the conversation ends at temp(3)", 2, 5 * kSecond, Ending()},
      {"250 ms, 3 s asleep, temp(3) silent", 250, 3 * kSecond, Silence()},
      {"2 ms, 30 s asleep, temp(3) silent", 2, 30 * kSecond, Silence()},
  };
  // A row's failed assertion ends that row only.
  const auto check = [&](const TReturnCase& c) {
    SCOPED_TRACE(c.Label);
    std::uint64_t returnAt = ~std::uint64_t{0};
    TSimulation run(
        [&](const std::string& item, std::uint64_t now, int) {
          return item == "temp(3)" && now >= returnAt ? c.Temp3 : Well(item);
        },
        c.AnswerMs);
    run.RunUntil(kMinute);
    run.Return(c.AsleepMs);
    returnAt = run.NowMsNow();
    run.RunUntil(returnAt + 1);  // the first pass after the return; the display starts now
    const TLook& first = run.Looks().back();
    EXPECT_TRUE(first.Contact);
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const std::string& item = Names()[slot];
      if (item.empty()) continue;
      const bool readSinceTheReturn = run.AnsweredAtMs(item) >= returnAt;
      EXPECT_EQ(first.Current[slot], readSinceTheReturn) << item;
    }
  };
  for (const TReturnCase& c : cases) check(c);
}

struct TNoAnswerCase {
  const char* Label;
  std::string Item;
  TRequestResult Answer;  // what the item's second request gets
};

// A request that got no answer of the server's ends its slot's current value at once,
// whatever its age: the server did not give it the last time it was asked. A
// conversation that ends during the wait is no answer either; the alarm's is no
// contact.
TEST(PollPassSimulation, ASlotWhoseLatestRequestGotNoAnswerIsNotCurrentAtOnce) {
  const std::vector<TNoAnswerCase> cases = {
      {"temp(7) times out", "temp(7)", Silence()},
      {"the conversation ends while temp(7) waits", "temp(7)", Ending()},
      {"the alarm times out", "alarm", Silence()},
      {"the alarm refused", "alarm", Refusal()},
  };
  // A row's failed assertion ends that row only.
  const auto check = [&](const TNoAnswerCase& c) {
    SCOPED_TRACE(c.Label);
    TSimulation run([&](const std::string& item, std::uint64_t, int before) {
      return item == c.Item && before > 0 ? c.Answer : Well(item);
    });
    run.RunUntil(1);
    run.RunUntil(run.NowMsNow() + 1);
    std::vector<std::uint64_t> ends;
    for (const auto& request : run.Requests()) {
      if (request.Item == c.Item) ends.push_back(request.EndMs);
    }
    ASSERT_EQ(ends.size(), 2u);
    const int slot = SlotOf(c.Item);
    const auto before =
        FirstLook(run, ends[0], ends[1], [&](const TLook& look) { return look.Current[slot]; });
    EXPECT_TRUE(before.has_value()) << "current after its answer";
    const auto after = FirstLook(run, ends[1], run.NowMsNow(), [](const TLook&) { return true; });
    ASSERT_TRUE(after.has_value());
    const TLook& look = *LooksIn(run, *after, *after + 1).front();
    EXPECT_FALSE(look.Current[slot]);
    if (c.Item == "alarm") {
      EXPECT_FALSE(look.Contact);
    }
  };
  for (const TNoAnswerCase& c : cases) check(c);
}

// temp(3) and temp(7) silent: temp(7) shows its no-data value at once when its request
// times out, and when it answers again its new value is current within two passes (it
// is asked every second pass), though temp(3) stays silent.
TEST(PollPassSimulation, TwoSilentItemsAreAskedInTurnAndTheOneThatAnswersAgainIsHeard) {
  constexpr std::uint64_t kSilentFrom = 20 * kSecond;
  constexpr std::uint64_t kBackAt = 70 * kSecond;
  // A row's failed assertion ends that row only.
  const auto check = [&](const std::uint64_t answerMs) {
    SCOPED_TRACE(std::to_string(answerMs) + " ms per answer");
    TSimulation run(
        [](const std::string& item, std::uint64_t now, int) {
          if (item == "temp(3)") return Silence();
          if (item == "temp(7)") {
            if (now < kSilentFrom) return Data("80");
            return now < kBackAt ? Silence() : Data("91");
          }
          return Well(item);
        },
        answerMs);
    const std::uint64_t end = kBackAt + 3 * PassMs(answerMs, 2);
    run.RunUntil(end);
    for (const TLook* look : LooksIn(run, answerMs, end)) {
      ASSERT_TRUE(look->Contact) << "at " << look->Ms << " ms";
    }
    const auto noData = HoldsFrom(run, kSilentFrom, kBackAt,
                                  [](const TLook& look) { return look.Shown[kTemp7] == "0.0"; });
    ASSERT_TRUE(noData.has_value());
    EXPECT_LE(*noData - kSilentFrom, PassMs(answerMs, 1) + kRequestTimeoutMs);
    const auto heard = HoldsFrom(run, kBackAt, end, [](const TLook& look) {
      return look.Shown[kTemp7] == "45.5" && look.Current[kTemp7];
    });
    ASSERT_TRUE(heard.has_value()) << "the new value never showed";
    std::printf(
        "%llu ms per answer: temp(7) no-data %.1f s after its silence, its new value %.1f s "
        "after it answers again\n",
        static_cast<unsigned long long>(answerMs), Seconds(*noData - kSilentFrom),
        Seconds(*heard - kBackAt));
    EXPECT_LE(*heard - kBackAt, 2 * (PassMs(answerMs, 2) + kSecond));
  };
  for (const std::uint64_t answerMs : {std::uint64_t{2}, std::uint64_t{100}}) check(answerMs);
}

// k items silent from the start; one of them answers again once each has been asked:
// it is heard when its turn comes, within k passes.
TEST(PollPassSimulation, WithKItemsSilentOneThatAnswersAgainIsBackWithinKPasses) {
  // A row's failed assertion ends that row only.
  const auto check = [&](const int k) {
    SCOPED_TRACE(std::to_string(k) + " silent");
    std::set<std::string> silent;
    for (int slot = kTemperatureSlot; static_cast<int>(silent.size()) < k; ++slot) {
      silent.insert(Names()[slot]);
    }
    const std::uint64_t pass = PassMs(2, k);
    const std::uint64_t backAt = (k + 1) * pass;  // each has been asked by then
    TSimulation run([&](const std::string& item, std::uint64_t now, int) {
      if (item == "temp(0)" && now >= backAt) return Data("80");
      return silent.count(item) > 0 ? Silence() : Well(item);
    });
    const std::uint64_t end = backAt + (k + 2) * pass;
    run.RunUntil(end);
    const auto heard = FirstLook(run, backAt, end, [](const TLook& look) {
      return look.Current[kTemperatureSlot] && look.Shown[kTemperatureSlot] == "40.0";
    });
    ASSERT_TRUE(heard.has_value()) << "never heard";
    std::printf("%2d silent: the one answering again current %.1f s later (%.1f passes)\n", k,
                Seconds(*heard - backAt),
                static_cast<double>(*heard - backAt) / static_cast<double>(pass));
    EXPECT_LE(*heard - backAt, static_cast<std::uint64_t>(k) * pass + kSecond);
    for (const TLook* look : LooksIn(run, 2, end)) ASSERT_TRUE(look->Contact);
  };
  for (const int k : {1, 2, 5, 20}) check(k);
}

// temp(3) and the alarm item silent: "No contact" until the alarm answers; then the
// alarm it reports is current within two passes.
TEST(PollPassSimulation, ASilentAlarmIsNoContactUntilItAnswersWithItsAlarm) {
  constexpr std::uint64_t kAlarmBackAt = 40 * kSecond;
  constexpr std::uint64_t kRunMs = 2 * kMinute;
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
  std::printf("the alarm current %.1f s after it answers again\n", Seconds(*alarm - kAlarmBackAt));
  EXPECT_LE(*alarm - kAlarmBackAt, 2 * (kRequestTimeoutMs + kPollTimerMs + kSecond));
}

// The server answers nothing for 20 s (it hangs), then everything again: "No contact"
// within 15 s of the silence, and current values with contact within 15 s of the
// return.
TEST(PollPassSimulation, AServerSilentFor20SecondsIsNoContactUntilItAnswersAgain) {
  constexpr std::uint64_t kHungFrom = 30 * kSecond + 1;
  constexpr std::uint64_t kBackAt = kHungFrom + 20 * kSecond;
  constexpr std::uint64_t kRunMs = 2 * kMinute;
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
      Seconds(*lost - kHungFrom), Seconds(*back - kBackAt));
}

// The alarm item falls silent, or the server refuses it, while the rest answers: "No
// contact" within 15 s, for as long as it lasts.
TEST(PollPassSimulation, ASilentOrRefusedAlarmItemIsNoContact) {
  constexpr std::uint64_t kFrom = 30 * kSecond + 1;
  constexpr std::uint64_t kRunMs = 2 * kMinute;
  const std::pair<const char*, TRequestResult> cases[] = {{"silent", Silence()},
                                                          {"refused", Refusal()}};
  for (const auto& [label, answer] : cases) {
    SCOPED_TRACE(label);
    const TRequestResult alarm = answer;
    TSimulation run([&](const std::string& item, std::uint64_t now, int) {
      return item == "alarm" && now >= kFrom ? alarm : Well(item);
    });
    run.RunUntil(kFrom + kRunMs);
    const auto lost =
        HoldsFrom(run, kFrom, kFrom + kRunMs, [](const TLook& look) { return !look.Contact; });
    ASSERT_TRUE(lost.has_value());
    EXPECT_LE(*lost - kFrom, kValueLifetimeMs);
    std::printf("alarm %s: \"No contact\" %.1f s later\n", label, Seconds(*lost - kFrom));
  }
}

// Three items silent from the start: how many passes until each was asked once, and
// then each is asked every third pass.
TEST(PollPassSimulation, ThreeSilentItemsAreEachAskedWithinThreePasses) {
  constexpr std::uint64_t kRunMs = 2 * kMinute;
  TSimulation run(Serving({"temp(3)", "temp(7)", "mode(3)"}));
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
