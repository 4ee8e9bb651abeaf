#include "standins/tbannav/scenario.h"

#include <gtest/gtest.h>

#include <string>

#include "standins/tbannav/items.h"

namespace tbannav {
namespace {

TEST(TbannavItemNames, ListsThe55ItemsInPollOrder) {
  const auto& names = ItemNames();
  ASSERT_EQ(names.size(), static_cast<size_t>(kItemCount));
  struct Spot {
    size_t index;
    const char* name;
  };
  const Spot spots[] = {{0, "temp(0)"},          {9, "temp(9)"},         {10, "temp(10)"},
                        {13, "temp(13)"},        {14, "tempname(0)"},    {27, "tempname(13)"},
                        {28, "channel_name(0)"}, {32, "channel_max(0)"}, {36, "channel_temp(0)"},
                        {40, "channel_pwm(0)"},  {43, "channel_pwm(3)"}, {44, "flow_name(0)"},
                        {45, "flow_name(1)"},    {46, "flow_value(0)"},  {48, "flow_unit(0)"},
                        {50, "alarm"},           {51, "mode(0)"},        {54, "mode(3)"}};
  for (const auto& spot : spots) EXPECT_EQ(names[spot.index], spot.name) << spot.index;
  for (const auto& name : names) EXPECT_EQ(CanonicalItemName(name), name);
}

TEST(TbannavItemNames, LookupIgnoresCaseAndRejectsNearMisses) {
  EXPECT_EQ(CanonicalItemName("TEMP(3)"), "temp(3)");
  EXPECT_EQ(CanonicalItemName("Flow_Value(1)"), "flow_value(1)");
  EXPECT_EQ(CanonicalItemName("ALARM"), "alarm");
  for (const char* unknown :
       {"temp(14)", "temp(01)", "temp( 1)", "temp(1", "alarms", "", "mode(4)"}) {
    EXPECT_EQ(CanonicalItemName(unknown), "") << unknown;
  }
}

TEST(TbannavDecodeValue, TurnsEscapesIntoBytes) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"45", "45"},
      {"", ""},
      {"a\\r\\nb", "a\r\nb"},
      {"\\t\\\\", "\t\\"},
      {"\\x00\\x7f\\xFF\\xb0", std::string("\0\x7f\xff\xb0", 4)},
      {"\\x20"
       "45\\x20",
       " 45 "},
      {"\\*3:A", "AAA"},
      {"x\\*0:Ay", "xy"},
      {"\\*2:\\x01-", "\x01\x01-"},
      {"\\*2:\\\\", "\\\\"},
      {"\\*1::", ":"},
  };
  for (const auto& c : cases) {
    std::string bytes;
    std::string error;
    EXPECT_TRUE(DecodeValue(c.text, bytes, error)) << c.text << ": " << error;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  std::string bytes;
  std::string error;
  ASSERT_TRUE(DecodeValue("\\*5000:A", bytes, error));
  EXPECT_EQ(bytes, std::string(5000, 'A'));
}

TEST(TbannavDecodeValue, RejectsMalformedEscapes) {
  const char* const malformed[] = {"abc\\", "\\q",   "\\x4",    "\\xG0",       "\\*:A",
                                   "\\*3A", "\\*3:", "\\*3:\\", "\\*3:\\*2:A", "\\*1000001:A"};
  for (const char* text : malformed) {
    std::string bytes;
    std::string error;
    EXPECT_FALSE(DecodeValue(text, bytes, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(TbannavEscapeBytes, EveryByteComesBackThroughDecodeValue) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string samples[] = {all, " lead", "trail ", " ", "a b", "\\x41"};
  for (const auto& sample : samples) {
    const std::string text = EscapeBytes(sample);
    EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos);
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
    std::string bytes;
    std::string error;
    ASSERT_TRUE(DecodeValue(text, bytes, error)) << text;
    EXPECT_EQ(bytes, sample);
  }
  EXPECT_EQ(EscapeBytes("temp(0)"), "temp(0)");
}

TEST(TbannavParseScenario, ReadsEverySection) {
  const ParsedScenario parsed = ParseScenario(
      "\xEF\xBB\xBF; a comment\r\n"
      "# another\n"
      "[Behaviour]\n"
      "  conversations = Silent  \n"
      "end_after=12\r\n"
      "initiate_delay=1500\n"
      "answer_delay=250\n"
      "nack=temp(2), MODE(1) ,,\n"
      "no_terminator=tempname(0)\n"
      "silent=Temp(5),alarm\n"
      "flaky=temp(4), channel_pwm(1)\n"
      "\n"
      "[items]\n"
      "temp(0)=91\n"
      "TEMPNAME(0) =  Water in \n"
      "alarm=\\x07 beep\n"
      "flow_unit(0)=\n"
      "temp(0)=92\n"
      "[LOG]\n"
      "start=starts.log\n"
      "requests=C:\\logs\\requests.log\n");
  EXPECT_TRUE(parsed.warnings.empty()) << parsed.warnings.front();
  const Scenario& scenario = parsed.scenario;
  EXPECT_EQ(scenario.conversations, ConversationMode::kSilent);
  EXPECT_EQ(scenario.endAfter, 12);
  EXPECT_EQ(scenario.initiateDelayMs, 1500);
  EXPECT_EQ(scenario.answerDelayMs, 250);
  EXPECT_EQ(scenario.nack, (std::set<std::string>{"temp(2)", "mode(1)"}));
  EXPECT_EQ(scenario.noTerminator, (std::set<std::string>{"tempname(0)"}));
  EXPECT_EQ(scenario.silent, (std::set<std::string>{"temp(5)", "alarm"}));
  EXPECT_EQ(scenario.flaky, (std::set<std::string>{"temp(4)", "channel_pwm(1)"}));
  const std::map<std::string, std::string> values = {
      {"temp(0)", "92"}, {"tempname(0)", "Water in"}, {"alarm", "\x07 beep"}, {"flow_unit(0)", ""}};
  EXPECT_EQ(scenario.values, values);
  EXPECT_EQ(scenario.startLog, "starts.log");
  EXPECT_EQ(scenario.requestLog, "C:\\logs\\requests.log");
}

// The delay on every answer: whole milliseconds from 0 to a minute; a mistake leaves
// the value before it.
TEST(TbannavParseScenario, ReadsTheAnswerDelayWithinItsBounds) {
  struct Case {
    const char* value;
    int delayMs;
    bool warned;
  };
  const Case cases[] = {
      {"0", 0, false},         {"1", 1, false},      {"250", 250, false},
      {"60000", 60000, false}, {"60001", 100, true}, {"1e3", 100, true},
      {" 40 ", 40, false},     {"", 100, true},      {"99999999999999", 100, true},
  };
  for (const auto& c : cases) {
    const ParsedScenario parsed =
        ParseScenario(std::string("[behaviour]\nanswer_delay=100\nanswer_delay=") + c.value + "\n");
    EXPECT_EQ(parsed.scenario.answerDelayMs, c.delayMs) << c.value;
    EXPECT_EQ(parsed.warnings.size(), c.warned ? 1u : 0u) << c.value;
  }
}

TEST(TbannavParseScenario, DefaultsWithoutBehaviour) {
  const Scenario scenario = ParseScenario("[items]\nalarm=0\n").scenario;
  EXPECT_EQ(scenario.conversations, ConversationMode::kAccept);
  EXPECT_EQ(scenario.endAfter, 0);
  EXPECT_EQ(scenario.answerDelayMs, 0);
  EXPECT_TRUE(scenario.nack.empty());
  EXPECT_TRUE(scenario.silent.empty());
  EXPECT_TRUE(scenario.flaky.empty());
  EXPECT_TRUE(scenario.startLog.empty());
}

TEST(TbannavParseScenario, WarnsWithTheLineAndKeepsTheRest) {
  struct Case {
    const char* line;  // the third line of a scenario
    const char* warning;
  };
  const Case cases[] = {
      {"temp(14)=1", "line 3: not a published item: temp(14)"},
      {"alarm=\\q", "line 3: alarm: unknown escape \\q"},
      {"no equals sign", "line 3: expected key=value"},
      {"[items", "line 3: a section name must end with ]"},
      {"[extras]", "line 3: unknown section [extras]"},
  };
  for (const auto& c : cases) {
    const ParsedScenario parsed =
        ParseScenario(std::string("[items]\ntemp(1)=50\n") + c.line + "\ntemp(2)=60\n");
    ASSERT_EQ(parsed.warnings.size(), 1u) << c.line;
    EXPECT_EQ(parsed.warnings[0], c.warning);
    EXPECT_EQ(parsed.scenario.values.count("alarm"), 0u);
    EXPECT_EQ(parsed.scenario.values.at("temp(1)"), "50") << c.line;
    EXPECT_EQ(parsed.scenario.values.count("temp(2)"), std::string(c.line) == "[extras]" ? 0u : 1u)
        << c.line;
  }
}

TEST(TbannavParseScenario, WarnsAboutBadBehaviourAndKeepsDefaults) {
  const ParsedScenario parsed = ParseScenario(
      "alarm=1\n"
      "[behaviour]\n"
      "conversations=maybe\n"
      "end_after=-1\n"
      "end_after=5x\n"
      "end_after=99999999999\n"
      "nack=temp(1),bogus\n"
      "speed=fast\n"
      "initiate_delay=60001\n"
      "answer_delay=60001\n"
      "answer_delay=-250\n"
      "answer_delay=\n"
      "[log]\n"
      "stop=x\n");
  const std::vector<std::string> expected = {
      "line 1: key outside of any section",
      "line 3: conversations must be accept, refuse or silent",
      "line 4: end_after must be a number from 0 to 1000000",
      "line 5: end_after must be a number from 0 to 1000000",
      "line 6: end_after must be a number from 0 to 1000000",
      "line 7: not a published item: bogus",
      "line 8: unknown behaviour key speed",
      "line 9: initiate_delay must be a number from 0 to 60000",
      "line 10: answer_delay must be a number from 0 to 60000",
      "line 11: answer_delay must be a number from 0 to 60000",
      "line 12: answer_delay must be a number from 0 to 60000",
      "line 14: unknown log key stop",
  };
  EXPECT_EQ(parsed.warnings, expected);
  EXPECT_EQ(parsed.scenario.conversations, ConversationMode::kAccept);
  EXPECT_EQ(parsed.scenario.endAfter, 0);
  EXPECT_EQ(parsed.scenario.initiateDelayMs, 0);
  EXPECT_EQ(parsed.scenario.answerDelayMs, 0);
  EXPECT_EQ(parsed.scenario.nack, (std::set<std::string>{"temp(1)"}));
}

TEST(TbannavResolvePath, TakesRelativePathsFromTheScenarioFolder) {
  struct Case {
    const char* folder;
    const char* path;
    const char* resolved;
  };
  const Case cases[] = {
      {"C:\\run", "log.txt", "C:\\run\\log.txt"},
      {"C:\\run\\", "sub\\log.txt", "C:\\run\\sub\\log.txt"},
      {"C:\\run", "D:\\log.txt", "D:\\log.txt"},
      {"C:\\run", "\\\\server\\share\\log.txt", "\\\\server\\share\\log.txt"},
      {"C:\\run", "/tmp/log", "/tmp/log"},
      {"", "log.txt", "log.txt"},
      {"C:\\run", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolvePath<char>(c.folder, c.path), c.resolved) << c.folder << " + " << c.path;
  }
  EXPECT_EQ(ResolvePath<wchar_t>(L"C:\\run", L"log.txt"), L"C:\\run\\log.txt");
}

}  // namespace
}  // namespace tbannav
