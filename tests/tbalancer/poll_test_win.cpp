// Poll passes in this process (item table, DDE instance, PollTBalancer) against the
// fan-controller stand-in tbannav.exe, started from this test's folder on a scenario
// of the case's own. The stand-in's logs tell what reached the server; any stand-in
// that a pass started through the start command is ended by its logged process id.
#include <windows.h>

#include <dde.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/number_text.h"
#include "tbalancer/poll.h"
#include "tbalancer/poll_pass.h"
#include "tests/support/win_test_support.h"

namespace vantorel {
namespace {

constexpr DWORD kServerStartTimeoutMs = 20000;  // a first start under Wine can be slow
constexpr DWORD kLogTimeoutMs = 10000;
constexpr DWORD kSettleMs = 500;  // time for a stray start to show in the start log
constexpr DWORD kChildTimeoutMs = 60000;
constexpr int kSeparatorCapacity = 8;
constexpr wchar_t kServerWindowClass[] = L"TbannavStandInServer";
// Set in a copy of this program that runs one case as a child process.
constexpr wchar_t kChildVariable[] = L"VANTOREL_POLL_TEST_CHILD";

// --- the stand-in's logs

std::vector<std::string> LogLines(const std::wstring& path, const std::string& event) {
  std::vector<std::string> lines;
  std::istringstream text(test::ReadFileBytes(path));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, event.size() + 1, event + " ") == 0) lines.push_back(line);
  }
  return lines;
}

// The value of "key=" in a log line: up to the next blank; "item=" runs to the end.
std::string Field(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + key.size() + 2;
  if (key == "item") return line.substr(start);
  return line.substr(start, line.find(' ', start) - start);
}

// --- helpers of the user-interface thread

void PumpFor(DWORD ms) {
  test::DispatchUntil([] { return false; }, ms);
}

// One pass, timed for the output.
double TimedPass() {
  const auto start = std::chrono::steady_clock::now();
  PollTBalancer();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::vector<std::string> AllValues() {
  std::vector<std::string> values;
  for (int slot = 0; slot < kSlotCount; ++slot) values.push_back(SharedState.ItemValues.Read(slot));
  return values;
}

// Sets an environment variable of this process (and so of the programs it starts)
// for the life of the object.
using TScopedVariable = test::TScopedEnvironment;

// Makes the DDE instance with `call` for the life of the object.
class TScopedInitialize {
 public:
  using TCall = decltype(TTBalancerLink::DdeInitializeCall);
  explicit TScopedInitialize(TCall call)
      : old_(std::exchange(DdeLink().DdeInitializeCall, std::move(call))) {}
  TScopedInitialize(const TScopedInitialize&) = delete;
  TScopedInitialize& operator=(const TScopedInitialize&) = delete;
  ~TScopedInitialize() { DdeLink().DdeInitializeCall = std::move(old_); }

 private:
  TCall old_;
};

// The user's decimal separator, changed for the life of the object.
class TScopedDecimalSeparator {
 public:
  explicit TScopedDecimalSeparator(const char* separator) {
    char old[kSeparatorCapacity] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, old, kSeparatorCapacity) > 0) {
      old_ = old;
    }
    changed_ = SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator) != FALSE;
  }
  TScopedDecimalSeparator(const TScopedDecimalSeparator&) = delete;
  TScopedDecimalSeparator& operator=(const TScopedDecimalSeparator&) = delete;
  ~TScopedDecimalSeparator() {
    if (changed_) SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, old_.c_str());
  }
  bool Changed() const { return changed_; }

 private:
  std::string old_;
  bool changed_ = false;
};

// Each case has its own folder with the scenario and the stand-in's two logs, which
// every stand-in started meanwhile (by the case or by a pass) uses.
class PollTest : public ::testing::Test {
 protected:
  PollTest()
      : scenario_(L"TBANNAV_SCENARIO", ScenarioPath()),
        startLog_(L"TBANNAV_START_LOG", StartLog()),
        requestLog_(L"TBANNAV_REQUEST_LOG", RequestLog()) {}

  void SetUp() override {
    ASSERT_TRUE(dde_.Valid());
    SharedState.Reset();
    BuildItemTable();
  }

  void TearDown() override {
    DdeLink().WhileConnecting = nullptr;
    DdeLink().WhileDisconnecting = nullptr;
    DdeLink().WhileRequesting = nullptr;
    server_.Kill();
    // Stand-ins that a pass started through the start command.
    for (const std::string& line : LogLines(StartLog(), "start")) {
      if (Field(line, "instance") == "primary" && ownServers_.count(Field(line, "pid")) == 0) {
        test::KillProcessById(static_cast<DWORD>(std::stoul(Field(line, "pid"))));
      }
    }
  }

  std::wstring ScenarioPath() const { return folder_.File(L"scenario.ini"); }
  std::wstring StartLog() const { return folder_.File(L"start.log"); }
  std::wstring RequestLog() const { return folder_.File(L"requests.log"); }
  std::vector<std::string> Requests() const { return LogLines(RequestLog(), "request"); }

  void WriteScenario(const std::string& text) {
    ASSERT_TRUE(test::WriteFileBytes(ScenarioPath(), text));
  }

  // For a running stand-in: the new file replaces the old one in one step, and the
  // stand-in, which looks at it every 200 ms, has taken it up on return.
  void ReplaceScenario(const std::string& text) {
    const std::wstring next = folder_.File(L"next.ini");
    ASSERT_TRUE(test::WriteFileBytes(next, text));
    ASSERT_TRUE(MoveFileExW(next.c_str(), ScenarioPath().c_str(), MOVEFILE_REPLACE_EXISTING));
    Sleep(kSettleMs);
  }

  // Starts the stand-in on `scenario` and waits until it listens.
  void StartServer(const std::string& scenario) {
    WriteScenario(scenario);
    test::TProcessOptions options;
    options.program = test::BinFolder() + L"tbannav.exe";
    options.arguments = L"\"" + ScenarioPath() + L"\"";
    ASSERT_TRUE(server_.Start(options));
    const std::string pid = std::to_string(server_.Id());
    ownServers_.insert(pid);
    const bool listening = test::WaitUntil(
        [&] {
          for (const std::string& line : LogLines(StartLog(), "start")) {
            if (Field(line, "pid") == pid) return true;
          }
          return false;
        },
        kServerStartTimeoutMs);
    ASSERT_TRUE(listening) << "the stand-in did not come up";
    ASSERT_TRUE(server_.Running()) << "another stand-in already runs in this session";
  }

  test::TTempFolder folder_;
  TScopedVariable scenario_;
  TScopedVariable startLog_;
  TScopedVariable requestLog_;
  TDdeInstance dde_;
  test::TChildProcess server_;
  std::set<std::string> ownServers_;  // process ids of the servers the case started
};

// --- a full pass

// A value for every item, chosen so that each group's conversion shows: temperatures
// are halved, PWM values doubled, modes named, everything else kept as sent.
std::string FullScenario() {
  std::string text = "[items]\n";
  for (int i = 0; i < kSensorCount; ++i) {
    text += "temp(" + std::to_string(i) + ")=" + std::to_string(2 * (10 + i) + 1) + "\n";
    text += "tempname(" + std::to_string(i) + ")=Sensor " + std::to_string(i) + "\n";
  }
  for (int c = 0; c < kChannelCount; ++c) {
    const std::string n = std::to_string(c);
    text += "channel_name(" + n + ")=Fan " + n + "\n";
    text += "channel_max(" + n + ")=" + std::to_string(90 + c) + "\n";
    text += "channel_temp(" + n + ")=" + std::to_string(2 * (60 + c)) + "\n";
    text += "channel_pwm(" + n + ")=" + std::to_string(20 + c) + "\n";
    text += "mode(" + n + ")=" + std::to_string(c + 1) + "\n";
  }
  text +=
      "flow_name(0)=Flow CPU\nflow_name(1)=Flow GPU\nflow_value(0)=1.8\nflow_value(1)=0.9\n"
      "flow_unit(0)=l/min\nflow_unit(1)=l/h\nalarm=0\n";
  return text;
}

// What a pass stores from FullScenario, with the decimal separator given.
std::vector<std::string> FullScenarioValues(char separator) {
  std::vector<std::string> values(kSlotCount);
  const char* modes[] = {"MAN", "AUT", "???", "TT"};
  for (int i = 0; i < kSensorCount; ++i) {
    values[kTemperatureSlot + i] = std::to_string(10 + i) + separator + "5";
    values[kSensorNameSlot + i] = "Sensor " + std::to_string(i);
  }
  for (int c = 0; c < kChannelCount; ++c) {
    values[kChannelNameSlot + c] = "Fan " + std::to_string(c);
    values[kChannelMaxSlot + c] = std::to_string(90 + c);
    values[kChannelTempSlot + c] = std::to_string(60 + c) + separator + "0";
    values[kChannelPwmSlot + c] = std::to_string(2 * (20 + c));
    values[kChannelModeSlot + c] = modes[c];
  }
  const char* singles[] = {"Flow CPU", "Flow GPU", "1.8", "0.9", "l/min", "l/h", "0"};
  for (int s = kFlowNameSlot; s <= kAlarmSlot; ++s) values[s] = singles[s - kFlowNameSlot];
  return values;
}

TEST_F(PollTest, AConnectedPassStoresEveryNamedSlotConvertedInSlotOrder) {
  StartServer(FullScenario());
  const double ms = TimedPass();
  std::printf("connected pass: %.1f ms\n", ms);
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(AllValues(), FullScenarioValues('.'));

  // 55 requests, one per named slot, on one conversation, all answered: the alarm
  // first, then the others in ascending slot order.
  const auto requests = Requests();
  std::vector<std::string> asked;
  for (const std::string& line : requests) {
    asked.push_back(Field(line, "item"));
    EXPECT_EQ(Field(line, "conv"), "1") << line;
    EXPECT_EQ(Field(line, "answer"), "data") << line;
  }
  std::vector<std::string> named = {"alarm"};
  for (const std::string& name : SharedState.ItemNames) {
    if (!name.empty() && name != "alarm") named.push_back(name);
  }
  EXPECT_EQ(asked, named);
  EXPECT_EQ(asked.size(), static_cast<size_t>(kNamedSlotCount));
  EXPECT_TRUE(DdeLink().HasConversation()) << "the pass leaves its conversation open";
}

TEST_F(PollTest, EveryPassOpensAFreshConversationAndReadsTheSeparatorAgain) {
  StartServer(FullScenario());
  PollTBalancer();
  ASSERT_EQ(AllValues(), FullScenarioValues('.'));
  {
    const TScopedDecimalSeparator comma(",");
    ASSERT_TRUE(comma.Changed());
    PollTBalancer();
    EXPECT_EQ(AllValues(), FullScenarioValues(','));
  }
  PollTBalancer();
  EXPECT_EQ(AllValues(), FullScenarioValues('.'));

  // The previous conversation ends before the next one opens.
  const auto connects = LogLines(RequestLog(), "connect");
  const auto terminates = LogLines(RequestLog(), "terminate");
  ASSERT_EQ(connects.size(), 3u);
  ASSERT_EQ(terminates.size(), 2u);
  for (size_t i = 0; i < terminates.size(); ++i) {
    EXPECT_EQ(Field(terminates[i], "conv"), std::to_string(i + 1));
    EXPECT_EQ(Field(terminates[i], "by"), "client");
    EXPECT_LE(std::stoull(Field(terminates[i], "ms")), std::stoull(Field(connects[i + 1], "ms")));
  }
  EXPECT_EQ(Requests().size(), 3u * kNamedSlotCount);
}

// --- the answers of a server, kept or converted

TEST_F(PollTest, ReceivedBytesAreKeptExactlyAndRefusedItemsGiveTheNoDataValues) {
  StartServer(
      "[behaviour]\n"
      "nack=temp(1), channel_pwm(1), mode(1), tempname(1)\n"
      "no_terminator=tempname(3), temp(3)\n"
      "[items]\n"
      "temp(0)=90\ntemp(1)=92\ntemp(2)=94\ntemp(3)=96\n"
      "tempname(0)=Before\ntempname(1)=Refused\ntempname(2)=After\n"
      "tempname(3)=No terminator\n"
      "tempname(4)=\\*5000:A\n"
      "tempname(5)=a\\x00b\n"
      "tempname(6)=\\x20 padded \\x20\n"
      "tempname(7)=\\*1000000:B\n"
      "channel_pwm(0)=10\nchannel_pwm(1)=11\nchannel_pwm(2)=12\n"
      "mode(0)=2\nmode(1)=2\nmode(2)=2\n"
      "alarm=\\x01\\x02\\r\\n\\t\\xB0\\xFF end\n");
  PollTBalancer();
  ASSERT_TRUE(SharedState.Connected);
  const struct {
    int slot;
    std::string value;
  } cases[] = {
      {kTemperatureSlot + 0, "45.0"},
      {kTemperatureSlot + 1, "0.0"},  // refused
      {kTemperatureSlot + 2, "47.0"},
      {kTemperatureSlot + 3, "48.0"},  // no terminator
      {kTemperatureSlot + 4, "0.0"},   // published, but no value: refused
      {kSensorNameSlot + 0, "Before"},
      {kSensorNameSlot + 1, ""},
      {kSensorNameSlot + 2, "After"},
      {kSensorNameSlot + 3, "No terminator"},
      {kSensorNameSlot + 4, std::string(5000, 'A')},
      {kSensorNameSlot + 5, "a"},
      {kSensorNameSlot + 6, "  padded  "},
      {kSensorNameSlot + 7, std::string(kMaxReceivedBytes, 'B')},  // a megabyte, cut
      {kChannelPwmSlot + 0, "20"},
      {kChannelPwmSlot + 1, "0"},
      {kChannelPwmSlot + 2, "24"},
      {kChannelModeSlot + 0, "AUT"},
      {kChannelModeSlot + 1, "MBM"},
      {kChannelModeSlot + 2, "AUT"},
      {kAlarmSlot, "\x01\x02\r\n\t\xB0\xFF end"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SharedState.ItemValues.Read(c.slot), c.value) << "slot " << c.slot;
  }
  EXPECT_EQ(Requests().size(), static_cast<size_t>(kNamedSlotCount));
}

// --- a server that stops answering

// What the display worker could see at each request of a pass: Connected and the
// alarm slot. The servers of these cases never send an empty alarm text, so an empty
// alarm slot beside Connected is one that the server did not fill: a false alarm.
struct TSeen {
  bool connected;
  std::string alarm;
};

class TWatchRequests {
 public:
  TWatchRequests() {
    DdeLink().WhileRequesting = [this](const std::string&) {
      seen.push_back({SharedState.Connected.load(), SharedState.ItemValues.Read(kAlarmSlot)});
    };
  }
  TWatchRequests(const TWatchRequests&) = delete;
  TWatchRequests& operator=(const TWatchRequests&) = delete;
  ~TWatchRequests() { DdeLink().WhileRequesting = nullptr; }

  // Connected kept `expected` at every request since the last call.
  void ExpectConnectedThroughout(bool expected) {
    EXPECT_FALSE(seen.empty());
    std::vector<size_t> other;
    for (size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].connected != expected) other.push_back(i);
      EXPECT_FALSE(seen[i].connected && seen[i].alarm.empty()) << "request " << i;
    }
    EXPECT_TRUE(other.empty()) << "Connected was " << !expected << " at " << other.size() << " of "
                               << seen.size() << " requests, the first at request "
                               << other.front();
    seen.clear();
  }

  std::vector<TSeen> seen;
};

// The items asked on conversation `conv`, in order, and the answer to the last one.
std::vector<std::string> ItemsOf(const std::vector<std::string>& requests, int conv) {
  std::vector<std::string> items;
  for (const std::string& line : requests) {
    if (Field(line, "conv") == std::to_string(conv)) items.push_back(Field(line, "item"));
  }
  return items;
}

// The order of a pass on a well server: the alarm, then the rest in table order.
std::vector<std::string> NamedItems() {
  std::vector<std::string> named = {"alarm"};
  for (const std::string& name : SharedState.ItemNames) {
    if (!name.empty() && name != "alarm") named.push_back(name);
  }
  return named;
}

// That order with `last` moved to the end, in the order given.
std::vector<std::string> NamedItemsWithLast(const std::vector<std::string>& last) {
  std::vector<std::string> order;
  for (const std::string& name : NamedItems()) {
    if (std::find(last.begin(), last.end(), name) == last.end()) order.push_back(name);
  }
  order.insert(order.end(), last.begin(), last.end());
  return order;
}

// That order up to and with `item`: a pass that ends at its time-out.
std::vector<std::string> NamedItemsUpTo(const std::string& item) {
  std::vector<std::string> order;
  for (const std::string& name : NamedItems()) {
    order.push_back(name);
    if (name == item) break;
  }
  return order;
}

// A pass while `knownSilent` are known to be silent: the answering items in their
// order, then those of `asked` (known-silent ones, least recently asked first).
std::vector<std::string> AnsweringThen(const std::vector<std::string>& knownSilent,
                                       const std::vector<std::string>& asked) {
  std::vector<std::string> order;
  for (const std::string& name : NamedItems()) {
    if (std::find(knownSilent.begin(), knownSilent.end(), name) == knownSilent.end()) {
      order.push_back(name);
    }
  }
  order.insert(order.end(), asked.begin(), asked.end());
  return order;
}

void FillNamedSlots(const std::string& text) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!SharedState.ItemNames[slot].empty())
      SharedState.ItemValues.Write(slot, text, GetTickCount64());
  }
}

// A request that times out ends the pass; when the alarm item is that request, the
// pass has no contact. The next pass asks it after the others, and the first of
// those is just as silent: again one time-out and no contact.
TEST_F(PollTest, ASilentServerCostsOneTimeOutAndEndsThePassWithoutContact) {
  StartServer("[behaviour]\nconversations=silent\n[items]\nalarm=5\n");
  FillNamedSlots("old");
  const std::vector<std::string> before = AllValues();
  SharedState.Connected = true;
  const double ms = TimedPass();
  std::printf("pass against a silent server: %.0f ms (one request time-out: %lu ms)\n", ms,
              kRequestTimeoutMs);
  EXPECT_FALSE(SharedState.Connected);
  EXPECT_EQ(AllValues(), before);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Field(requests[0], "item"), "alarm");
  EXPECT_EQ(Field(requests[0], "answer"), "none");

  const double next = TimedPass();
  std::printf("next pass against the silent server: %.0f ms\n", next);
  EXPECT_FALSE(SharedState.Connected);
  EXPECT_EQ(AllValues(), before);
  EXPECT_EQ(ItemsOf(Requests(), 2), std::vector<std::string>{"temp(0)"});
}

// An item that was answering times out: the pass ends there, its slot and the ones
// not yet asked keep their values (the ones not asked their ages too, the silent one
// is no longer current), and the pass keeps the contact that the alarm, asked first,
// gave it. The next pass recovers.
TEST_F(PollTest, ARequestThatTimesOutMidPassKeepsItsSlotAndTheRestAndTheContact) {
  constexpr int kSilentSensor = 3;
  StartServer(FullScenario() + "[behaviour]\nsilent=temp(" + std::to_string(kSilentSensor) + ")\n");
  FillNamedSlots("old");
  {
    TWatchRequests watch;
    PollTBalancer();
    ASSERT_FALSE(watch.seen.empty());
    EXPECT_FALSE(watch.seen[0].connected) << "before the alarm: the verdict of the pass before";
    watch.seen.erase(watch.seen.begin());
    watch.ExpectConnectedThroughout(true);
  }
  EXPECT_TRUE(SharedState.Connected);
  const std::vector<std::string> served = FullScenarioValues('.');
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (SharedState.ItemNames[slot].empty()) continue;
    const bool asked = slot < kTemperatureSlot + kSilentSensor || slot == kAlarmSlot;
    EXPECT_EQ(SharedState.ItemValues.Read(slot), asked ? served[slot] : "old") << "slot " << slot;
  }
  const auto requests = Requests();
  EXPECT_EQ(ItemsOf(requests, 1), NamedItemsUpTo("temp(3)"));
  EXPECT_EQ(Field(requests.back(), "answer"), "none");
  EXPECT_FALSE(SharedState.ItemValues.CurrentAt(kTemperatureSlot + kSilentSensor, GetTickCount64()))
      << "the server did not give it the last time it was asked";

  // The server answers again: the next pass fills every slot.
  ReplaceScenario(FullScenario());
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(AllValues(), served);
}

// One item never answers from the first contact on; the server answers the rest. The
// alarm, asked first, gives every pass its contact; from the second pass on the item
// is asked last, so every other item is read every pass at the cost of one time-out,
// and the item's slot shows its no-data value. An alarm raised meanwhile is read by
// the next pass. Connected never stands beside an alarm slot that the server has not
// filled.
TEST_F(PollTest, ASilentItemIsAskedLastAndNeverCostsTheContact) {
  const std::string silent = "temp(3)";
  const int silentSlot = kTemperatureSlot + 3;
  const std::string silentBehaviour = "[behaviour]\nsilent=" + silent + "\n";
  StartServer(FullScenario() + silentBehaviour);
  TWatchRequests watch;
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(ItemsOf(Requests(), 1), NamedItemsUpTo(silent));
  EXPECT_EQ(SharedState.ItemValues.ReadAt(silentSlot, GetTickCount64()), "0.0");

  // An alarm is raised and a sensor after the silent one is renamed.
  const int renamed = kSensorNameSlot + 5;
  ReplaceScenario(FullScenario() + "tempname(5)=Renamed\nalarm=18\n" + silentBehaviour);
  const double ms = TimedPass();
  std::printf("pass with one known-silent item: %.0f ms (one request time-out: %lu ms)\n", ms,
              kRequestTimeoutMs);
  EXPECT_TRUE(SharedState.Connected);
  std::vector<std::string> expected = FullScenarioValues('.');
  expected[silentSlot] = "";  // never answered
  expected[renamed] = "Renamed";
  expected[kAlarmSlot] = "18";
  EXPECT_EQ(AllValues(), expected);
  const auto requests = Requests();
  EXPECT_EQ(ItemsOf(requests, 2), NamedItemsWithLast({silent}));
  EXPECT_EQ(Field(requests.back(), "answer"), "none");
  EXPECT_EQ(SharedState.ItemValues.ReadAt(silentSlot, GetTickCount64()), "0.0");

  // The item answers again: asked last once more, then back in its place.
  ReplaceScenario(FullScenario());
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(AllValues(), FullScenarioValues('.'));
  EXPECT_EQ(ItemsOf(Requests(), 3), NamedItemsWithLast({silent}));
  PollTBalancer();
  EXPECT_EQ(ItemsOf(Requests(), 4), NamedItems());
  for (const TSeen& seen : watch.seen) {
    EXPECT_FALSE(seen.connected && seen.alarm.empty()) << "Connected beside an unread alarm";
  }
}

// Three items silent at once (the stand-in's list): each pass asks the answering
// items and then the silent one asked least recently, so each is asked once in three
// passes, and the one that answers again is heard within three passes while the
// others stay silent. The alarm answers: every pass has contact.
TEST_F(PollTest, SeveralSilentItemsAreAskedInTurn) {
  const std::vector<std::string> silent = {"temp(3)", "temp(7)", "mode(3)"};
  StartServer(FullScenario() + "[behaviour]\nsilent=temp(3), temp(7), mode(3)\n");
  double longest = 0;
  const auto pass = [&] {
    longest = std::max(longest, TimedPass());
    EXPECT_TRUE(SharedState.Connected);
  };
  for (int i = 0; i < 3; ++i) pass();
  // Each met in its table place, one pass each: all three asked once after 3 passes.
  const std::vector<std::string> all = {"temp(3)", "temp(7)", "mode(3)"};
  EXPECT_EQ(ItemsOf(Requests(), 1), NamedItemsUpTo("temp(3)"));
  std::vector<std::string> second = AnsweringThen({"temp(3)"}, {});
  second.resize(std::find(second.begin(), second.end(), "temp(7)") - second.begin() + 1);
  EXPECT_EQ(ItemsOf(Requests(), 2), second);
  EXPECT_EQ(ItemsOf(Requests(), 3), AnsweringThen(all, {"mode(3)"}));
  std::printf("three silent items: each asked once after 3 passes\n");

  // temp(7) answers again with a new value; its turn comes in the pass after next.
  ReplaceScenario(FullScenario() + "temp(7)=91\n[behaviour]\nsilent=temp(3), mode(3)\n");
  pass();
  EXPECT_EQ(ItemsOf(Requests(), 4), AnsweringThen(all, {"temp(3)"}));
  pass();
  EXPECT_EQ(ItemsOf(Requests(), 5), AnsweringThen(all, {"temp(7)", "mode(3)"}));
  EXPECT_EQ(SharedState.ItemValues.ReadAt(kTemperatureSlot + 7, GetTickCount64()), "45.5");
  EXPECT_EQ(SharedState.ItemValues.ReadAt(kChannelModeSlot + 3, GetTickCount64()), "MBM");
  // Back in its place; temp(3) asked before mode(3), which was asked more recently.
  pass();
  EXPECT_EQ(ItemsOf(Requests(), 6), AnsweringThen({"temp(3)", "mode(3)"}, {"temp(3)"}));
  std::printf("longest pass with silent items: %.0f ms\n", longest);
}

// An item that answers every other request (the stand-in's flaky list) times out
// every other pass; the server answers the alarm in every pass, so every pass has
// contact, and the item's slot is either current or its no-data value.
TEST_F(PollTest, AnItemAnsweringEveryOtherRequestNeverCostsTheContact) {
  StartServer(FullScenario() + "[behaviour]\nflaky=temp(4)\n");
  TWatchRequests watch;
  const int flaky = kTemperatureSlot + 4;
  for (int pass = 1; pass <= 4; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    PollTBalancer();
    EXPECT_TRUE(SharedState.Connected);
    const std::string shown = SharedState.ItemValues.ReadAt(flaky, GetTickCount64());
    EXPECT_TRUE(shown == "14.5" || shown == "0.0") << shown;
  }
  // Answered, timed out in its place, answered as the last item, timed out in its place.
  EXPECT_EQ(ItemsOf(Requests(), 1), NamedItems());
  EXPECT_EQ(ItemsOf(Requests(), 2), NamedItemsUpTo("temp(4)"));
  EXPECT_EQ(ItemsOf(Requests(), 3), NamedItemsWithLast({"temp(4)"}));
  EXPECT_EQ(ItemsOf(Requests(), 4), NamedItemsUpTo("temp(4)"));
  watch.seen.erase(watch.seen.begin());  // before the first alarm's answer
  watch.ExpectConnectedThroughout(true);
}

// The alarm item itself never answers: its slot cannot tell whether the hardware is
// well, so the passes have no contact, whatever the other items answer; its slot
// stays without a code (never an empty code beside Connected, a false alarm).
TEST_F(PollTest, AnAlarmThatNeverAnswersLeavesThePassesWithoutContact) {
  StartServer(FullScenario() + "[behaviour]\nsilent=alarm\n");
  TWatchRequests watch;
  PollTBalancer();
  EXPECT_EQ(ItemsOf(Requests(), 1), std::vector<std::string>{"alarm"});
  PollTBalancer();
  EXPECT_EQ(ItemsOf(Requests(), 2), NamedItemsWithLast({"alarm"}));
  watch.ExpectConnectedThroughout(false);
  EXPECT_FALSE(SharedState.Connected);
  EXPECT_FALSE(SharedState.ItemValues.CurrentAt(kAlarmSlot, GetTickCount64()));
  EXPECT_EQ(SharedState.ItemValues.ReadAt(kTemperatureSlot, GetTickCount64()),
            FullScenarioValues('.')[kTemperatureSlot]);
  // It answers again: contact.
  ReplaceScenario(FullScenario());
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(AllValues(), FullScenarioValues('.'));
}

// --- a server that ends the conversation

// The slots that the ended conversation left unasked keep what the server last sent
// (no values of no data, such as an empty alarm text that would show as a hardware
// error). Connected keeps its verdict: the alarm slot holds the server's answer of an
// earlier pass that had contact.
TEST_F(PollTest, AServerEndingTheConversationIsForgottenAndTheNextPassReconnects) {
  constexpr int kAnswered = 10;  // the alarm, then temp(0) to temp(8)
  constexpr int kSensorsAnswered = kAnswered - 1;
  StartServer(FullScenario());
  PollTBalancer();
  ASSERT_TRUE(SharedState.Connected);
  std::string scenario = "[behaviour]\nend_after=" + std::to_string(kAnswered) + "\n[items]\n";
  for (int i = 0; i < kSensorCount; ++i) {
    scenario += "temp(" + std::to_string(i) + ")=" + std::to_string(2 * (10 + i)) + "\n";
  }
  ReplaceScenario(scenario + "alarm=0\n");
  const double ms = TimedPass();
  std::printf("pass with the conversation ended after %d requests: %.1f ms\n", kAnswered, ms);
  EXPECT_TRUE(SharedState.Connected) << "the alarm, asked first, answered";
  EXPECT_FALSE(DdeLink().HasConversation());
  const std::vector<std::string> before = FullScenarioValues('.');
  for (int i = 0; i < kSensorCount; ++i) {
    const int slot = kTemperatureSlot + i;
    const std::string expected =
        i < kSensorsAnswered ? std::to_string(10 + i) + ".0" : before[slot];
    EXPECT_EQ(SharedState.ItemValues.Read(slot), expected) << "sensor " << i;
  }
  EXPECT_EQ(SharedState.ItemValues.Read(kAlarmSlot), "0");
  // Once the disconnect arrived no request went out any more: at most the one during
  // whose wait it came.
  EXPECT_LE(ItemsOf(Requests(), 2).size(), static_cast<size_t>(kAnswered + 1));

  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(SharedState.ItemValues.Read(kTemperatureSlot), "10.0");
  const auto connects = LogLines(RequestLog(), "connect");
  ASSERT_EQ(connects.size(), 3u);
  EXPECT_EQ(Field(connects[2], "conv"), "3");

  // A server without an alarm value refuses the item: no contact, and the slot holds
  // no code of the server's (never an empty one beside Connected).
  ReplaceScenario(scenario);
  SharedState.Reset();
  BuildItemTable();
  PollTBalancer();
  EXPECT_FALSE(SharedState.Connected);
  EXPECT_FALSE(SharedState.ItemValues.CurrentAt(kAlarmSlot, GetTickCount64()));
}

// A terminate that the server sends right behind an answer can be in the queue
// before the request's wait takes that answer; a wait that wakes only for new
// messages (Wine's DDEML) then passes it over, and the next request would wait out
// its whole time-out on the ended conversation. The pass-end question, which the
// pass asks before every request, sets that queue up once the chosen answer is in.
struct TTerminateBehindAnswer {
  int answersBefore = 0;  // the terminate lands behind this many answers
  int requests = 0;       // counted by the request seam
  bool posted = false;
};
TTerminateBehindAnswer gTerminateBehind;

// A message number that nothing in this process posts.
constexpr UINT kUnpostedMessage = WM_APP + 0x3F00;

bool PostTerminateBehindTheAnswer() {
  if (gTerminateBehind.posted || gTerminateBehind.requests != gTerminateBehind.answersBefore) {
    return false;
  }
  CONVINFO info{};
  info.cb = sizeof info;
  if (DdeQueryConvInfo(DdeLink().Conversation(), QID_SYNC, &info) == 0) return false;
  // Sent from the server's window, as the server's own terminate is; then a look at
  // the queue that leaves it there, as the request's wait left it when it took the
  // answer in front of it.
  gTerminateBehind.posted =
      PostMessageW(info.hwnd, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(info.hwndPartner), 0);
  MSG message;
  PeekMessageW(&message, nullptr, kUnpostedMessage, kUnpostedMessage, PM_NOREMOVE);
  return false;
}

TEST_F(PollTest, ATerminateRightBehindAnAnswerEndsThePassBeforeItsNextRequest) {
  constexpr int kAnswered = 10;  // the alarm, then temp(0) to temp(8)
  StartServer(FullScenario());
  gTerminateBehind = TTerminateBehindAnswer{kAnswered};
  DdeLink().WhileRequesting = [](const std::string&) { ++gTerminateBehind.requests; };
  SetPassEndQuestion(&PostTerminateBehindTheAnswer);
  PollTBalancer();
  SetPassEndQuestion(nullptr);
  DdeLink().WhileRequesting = nullptr;
  ASSERT_TRUE(gTerminateBehind.posted);
  EXPECT_EQ(gTerminateBehind.requests, kAnswered) << "a request went out on the ended conversation";
  EXPECT_FALSE(DdeLink().HasConversation());
  EXPECT_TRUE(SharedState.Connected) << "the alarm, asked first, answered";
  EXPECT_EQ(SharedState.ItemValues.Read(kTemperatureSlot), "10.5");

  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(AllValues(), FullScenarioValues('.'));
}

// The server goes away while the program is idle between passes, and comes back. A
// server that ends its conversation on the way out sends a terminate that the
// message loop handles; Wine's DDEML then sends no disconnect notice and keeps the
// ended conversation, which makes every later connect of the instance fail.
TEST_F(PollTest, AServerGoneBetweenPassesLeavesConnectedAndTheNextPassReconnects) {
  struct TCase {
    const char* Label;
    bool EndsItsConversation;  // closed normally; else killed
  };
  for (const TCase c : {TCase{"closed", true}, TCase{"killed", false}}) {
    SCOPED_TRACE(c.Label);
    StartServer(FullScenario());
    PollTBalancer();
    ASSERT_TRUE(SharedState.Connected);
    if (c.EndsItsConversation) {
      const HWND window = test::WaitForWindow(server_.Id(), kServerWindowClass, kLogTimeoutMs);
      ASSERT_NE(window, nullptr);
      PostMessageW(window, WM_CLOSE, 0, 0);  // ends its conversations, then exits
      ASSERT_TRUE(server_.WaitForExit(kLogTimeoutMs));
    } else {
      server_.Kill();
    }
    // What the message loop does between passes: the server's terminate arrives.
    PumpFor(kSettleMs);
    EXPECT_TRUE(SharedState.Connected);
    EXPECT_EQ(AllValues(), FullScenarioValues('.'));

    // The T-Balancer software is back: the next pass opens a new conversation.
    const size_t connects = LogLines(RequestLog(), "connect").size();
    StartServer(FullScenario());
    for (int slot = 0; slot < kSlotCount; ++slot)
      SharedState.ItemValues.Write(slot, "", GetTickCount64());
    PollTBalancer();
    EXPECT_TRUE(SharedState.Connected);
    EXPECT_EQ(AllValues(), FullScenarioValues('.'));
    EXPECT_EQ(LogLines(RequestLog(), "connect").size(), connects + 1);
    CloseTBalancerLink();
    server_.Kill();
  }
}

// A server that ends every conversation after its pass, and a close of the link (a
// log-off that is then cancelled, a suspend) after the terminate has come: Wine's
// DDEML refuses the disconnect and keeps the ended conversation, and every connect of
// the instance failed until the periodic renewal, about 200 s later.
TEST_F(PollTest, AClosingOfAConversationThatTheServerEndedLetsTheNextPassReconnect) {
  StartServer("[behaviour]\nend_after=" + std::to_string(kNamedSlotCount) + "\n" + FullScenario());
  PollTBalancer();
  ASSERT_TRUE(SharedState.Connected);
  PumpFor(kSettleMs);  // the server's terminate comes while the program is idle
  CloseTBalancerLink();
  const size_t connects = LogLines(RequestLog(), "connect").size();
  for (int slot = 0; slot < kSlotCount; ++slot)
    SharedState.ItemValues.Write(slot, "", GetTickCount64());
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(AllValues(), FullScenarioValues('.'));
  EXPECT_EQ(LogLines(RequestLog(), "connect").size(), connects + 1);
}

// Renewing the DDE instance (after a conversation that the server ended) can fail;
// the link is not left without an instance for the rest of the run.
TEST_F(PollTest, ARenewalOfTheDdeInstanceThatFailsIsTriedAgainAtTheNextPass) {
  StartServer(FullScenario());
  PollTBalancer();
  ASSERT_TRUE(SharedState.Connected);
  const HWND window = test::WaitForWindow(server_.Id(), kServerWindowClass, kLogTimeoutMs);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(server_.WaitForExit(kLogTimeoutMs));
  PumpFor(kSettleMs);
  StartServer(FullScenario());

  int failures = 1;
  const TScopedInitialize failing([&](DWORD* instance, PFNCALLBACK callback, DWORD commands) {
    if (failures > 0) {
      --failures;
      return static_cast<UINT>(DMLERR_SYS_ERROR);
    }
    return DdeInitializeA(instance, callback, commands, 0);
  });
  PollTBalancer();
  EXPECT_EQ(failures, 0) << "the pass did not renew the instance";
  EXPECT_FALSE(SharedState.Connected);
  for (int slot = 0; slot < kSlotCount; ++slot)
    SharedState.ItemValues.Write(slot, "", GetTickCount64());
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(AllValues(), FullScenarioValues('.'));
}

TEST_F(PollTest, ClosingTheLinkEndsTheConversation) {
  StartServer(FullScenario());
  PollTBalancer();
  ASSERT_TRUE(DdeLink().HasConversation());
  CloseTBalancerLink();
  EXPECT_FALSE(DdeLink().HasConversation());
  CloseTBalancerLink();  // nothing left to close
  EXPECT_TRUE(test::WaitUntil([&] { return LogLines(RequestLog(), "terminate").size() == 1; },
                              kLogTimeoutMs));
  const auto terminates = LogLines(RequestLog(), "terminate");
  ASSERT_EQ(terminates.size(), 1u);
  EXPECT_EQ(Field(terminates[0], "by"), "client");
  EXPECT_TRUE(SharedState.Connected);
}

// The link is closed (the poll taken down for a close whose save then failed, the
// session's end that was cancelled, a sleep), and the first pass after it ends after
// five answers (the server ends the conversation): what the passes read before the
// close is not shown, however recent, and what this pass read is.
TEST_F(PollTest, TheFirstPassAfterTheLinkWasClosedShowsNothingReadBefore) {
  const std::pair<const char*, void (*)()> closes[] = {
      {"closed", &CloseTBalancerLink},
      {"closed from a handler that Windows waits for", &CloseTBalancerLinkSoon},
  };
  constexpr int kAnswered = 5;  // the alarm, temp(0) to temp(3)
  StartServer(FullScenario());
  for (const auto& [label, close] : closes) {
    SCOPED_TRACE(label);
    ReplaceScenario(FullScenario());
    PollTBalancer();
    ASSERT_TRUE(SharedState.Connected);
    for (int slot = 0; slot < kSlotCount; ++slot) {
      if (SharedState.ItemNames[slot].empty()) continue;
      ASSERT_TRUE(SharedState.ItemValues.CurrentAt(slot, GetTickCount64())) << "slot " << slot;
    }
    close();
    PumpFor(kSettleMs);  // the handler's close runs from the message loop
    ASSERT_FALSE(DdeLink().HasConversation());
    ReplaceScenario(FullScenario() + "[behaviour]\nend_after=" + std::to_string(kAnswered) + "\n");
    PollTBalancer();
    EXPECT_TRUE(SharedState.Connected) << "the alarm answered";
    const std::vector<std::string> asked = NamedItemsUpTo("temp(3)");
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const std::string& item = SharedState.ItemNames[slot];
      if (item.empty()) continue;
      const bool answered = std::find(asked.begin(), asked.end(), item) != asked.end();
      EXPECT_EQ(SharedState.ItemValues.CurrentAt(slot, GetTickCount64()), answered) << item;
    }
  }
}

// Windows delivers the log-off query and a suspend notice inside a waiting request,
// and both close the link: the request under way keeps its conversation, nothing more
// is asked, and the conversation ends with the pass.
TEST_F(PollTest, AClosingOfTheLinkInsideARequestWaitsForThePassToEnd) {
  StartServer(FullScenario());
  PollTBalancer();
  ASSERT_TRUE(SharedState.Connected);
  const size_t before = Requests().size();
  int requestsSeen = 0;
  bool keptUnderTheRequest = false;
  DdeLink().WhileRequesting = [&](const std::string&) {
    if (++requestsSeen != 3) return;
    CloseTBalancerLink();
    keptUnderTheRequest = DdeLink().HasConversation();
  };
  PollTBalancer();
  DdeLink().WhileRequesting = nullptr;
  EXPECT_TRUE(keptUnderTheRequest) << "the conversation ended under a waiting request";
  EXPECT_EQ(requestsSeen, 3) << "the pass went on asking after the close";
  EXPECT_FALSE(DdeLink().HasConversation());
  EXPECT_TRUE(SharedState.Connected) << "a pass cut short by the close decided Connected";
  EXPECT_TRUE(test::WaitUntil([&] { return LogLines(RequestLog(), "terminate").size() >= 1; },
                              kLogTimeoutMs));
  EXPECT_EQ(Requests().size(), before + 3);
  // The next pass is a whole one again.
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(Requests().size(), before + 3 + kNamedSlotCount);
}

// The same close, met while a pass ends the previous pass's conversation: the pass
// connects no more.
TEST_F(PollTest, AClosingOfTheLinkInsideTheResetConnectsNoMore) {
  StartServer(FullScenario());
  PollTBalancer();
  ASSERT_TRUE(SharedState.Connected);
  const size_t connects = LogLines(RequestLog(), "connect").size();
  const size_t requests = Requests().size();
  int disconnects = 0;
  DdeLink().WhileDisconnecting = [&] {
    if (++disconnects == 1) CloseTBalancerLink();
  };
  PollTBalancer();
  DdeLink().WhileDisconnecting = nullptr;
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(DdeLink().HasConversation());
  EXPECT_TRUE(SharedState.Connected) << "a pass cut short by the close decided Connected";
  Sleep(kSettleMs);
  EXPECT_EQ(LogLines(RequestLog(), "connect").size(), connects) << "connected after the close";
  EXPECT_EQ(Requests().size(), requests);
  // The next pass is a whole one again.
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_EQ(Requests().size(), requests + kNamedSlotCount);
}

// --- no server

constexpr char kRefusingScenario[] = "[behaviour]\nconversations=refuse\n[items]\nalarm=1\n";

TEST_F(PollTest, WithoutAServerEveryPassRunsTheStartCommandOnceAndKeepsTheValues) {
  // The stand-in beside this test serves the case's scenario when a pass starts it,
  // and refuses every conversation.
  WriteScenario(kRefusingScenario);
  SharedState.ItemValues.Write(kTemperatureSlot, "45.5", GetTickCount64());
  SharedState.ItemValues.Write(kAlarmSlot, "0", GetTickCount64());
  const std::vector<std::string> before = AllValues();
  const size_t windows = test::TopLevelWindows(GetCurrentProcessId()).size();
  constexpr size_t kPasses = 3;
  for (size_t pass = 1; pass <= kPasses; ++pass) {
    const size_t connectsBefore = LogLines(RequestLog(), "connect").size();
    SharedState.Connected = true;
    const double ms = TimedPass();
    std::printf("pass %zu without a server: %.1f ms\n", pass, ms);
    EXPECT_FALSE(SharedState.Connected);
    EXPECT_EQ(AllValues(), before);
    // Each pass started one stand-in; wait for it to log itself.
    EXPECT_TRUE(test::WaitUntil([&] { return LogLines(StartLog(), "start").size() >= pass; },
                                kServerStartTimeoutMs))
        << "pass " << pass;
    // Once the first one listens, it refuses both connects of a pass: the one before
    // and the one after the start command.
    if (pass > 1) {
      EXPECT_EQ(LogLines(RequestLog(), "connect").size() - connectsBefore, 2u) << "pass " << pass;
    }
  }
  Sleep(kSettleMs);
  const auto starts = LogLines(StartLog(), "start");
  EXPECT_EQ(starts.size(), kPasses);
  for (const std::string& line : starts) EXPECT_EQ(Field(line, "args"), "tban") << line;
  EXPECT_TRUE(Requests().empty());
  // A connect that no server answered leaves no window behind (Wine's DDEML keeps
  // one for each, and a day without the server makes tens of thousands).
  EXPECT_EQ(test::TopLevelWindows(GetCurrentProcessId()).size(), windows);
}

// The log-off query or a suspend notice met inside the connect's wait: the fan
// controller's software may have quit for the log-off, and the closing pass does not
// start it again. The next pass does.
TEST_F(PollTest, AClosingOfTheLinkInsideTheConnectRunsNoStartCommand) {
  WriteScenario(kRefusingScenario);
  SharedState.Connected = true;
  int connects = 0;
  DdeLink().WhileConnecting = [&] {
    if (++connects == 1) CloseTBalancerLink();
  };
  PollTBalancer();
  EXPECT_EQ(connects, 1) << "the closing pass connected again";
  EXPECT_TRUE(SharedState.Connected) << "a pass cut short by the close decided Connected";
  Sleep(kSettleMs);
  EXPECT_TRUE(LogLines(StartLog(), "start").empty()) << "the closing pass ran the start command";

  PollTBalancer();
  DdeLink().WhileConnecting = nullptr;
  EXPECT_EQ(connects, 3);
  EXPECT_FALSE(SharedState.Connected);
  EXPECT_TRUE(test::WaitUntil([&] { return LogLines(StartLog(), "start").size() == 1; },
                              kServerStartTimeoutMs));
}

// A copy of this program in a folder without tbannav.exe runs one pass: the start
// command cannot start anything, so the pass connects once only, which the refusing
// stand-in logs.
TEST_F(PollTest, WhenTheStartCommandFailsThePassConnectsOnce) {
  if (GetEnvironmentVariableW(kChildVariable, nullptr, 0) > 0) {
    SharedState.ItemValues.Write(kAlarmSlot, "kept", GetTickCount64());
    SharedState.Connected = true;
    PollTBalancer();
    EXPECT_FALSE(SharedState.Connected);
    EXPECT_EQ(SharedState.ItemValues.Read(kAlarmSlot), "kept");
    return;
  }
  StartServer(kRefusingScenario);
  const test::TTempFolder childFolder;
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_TRUE(test::CopyInto(self, childFolder.Path()));
  ASSERT_FALSE(test::FileExists(childFolder.File(L"tbannav.exe")));
  const std::wstring name = std::wstring(self).substr(std::wstring(self).find_last_of(L"\\/") + 1);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  test::TProcessOptions options;
  options.program = childFolder.File(name);
  options.arguments =
      L"--gtest_filter=" + test::Wide(info->test_suite_name()) + L"." + test::Wide(info->name());
  options.environment[kChildVariable] = L"1";
  test::TChildProcess child;
  ASSERT_TRUE(child.Start(options));
  // This process keeps answering the child's connect broadcast meanwhile.
  ASSERT_TRUE(test::DispatchUntil([&] { return !child.Running(); }, kChildTimeoutMs));
  DWORD exitCode = 1;
  ASSERT_TRUE(child.WaitForExit(0, &exitCode));
  EXPECT_EQ(exitCode, 0u) << "the pass in the child failed";
  Sleep(kSettleMs);
  const auto connects = LogLines(RequestLog(), "connect");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_NE(connects[0].find(" refused"), std::string::npos);
}

}  // namespace
}  // namespace vantorel
