#include "standins/tbannav/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standins/tbannav/log_lines.h"

namespace tbannav {
namespace {

TEST(TbannavInitiateMatches, TakesItsOwnNamesAndWildcardsInAnyCase) {
  struct Case {
    const char* application;
    const char* topic;
    bool matches;
  };
  const Case cases[] = {
      {"tbannav", "tban", true},
      {"TBANNAV", "Tban", true},
      {"", "tban", true},
      {"tbannav", "", true},
      {"", "", true},
      {"tbannav", "system", false},
      {"other", "tban", false},
      {"tbannav2", "tban", false},
      {"other", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InitiateMatches(c.application, c.topic), c.matches)
        << c.application << "|" << c.topic;
  }
}

class TbannavAnswerRequest : public ::testing::Test {
 protected:
  TbannavAnswerRequest() {
    scenario.values = {{"temp(0)", "91"}, {"tempname(0)", "CPU"}, {"alarm", ""}};
  }
  Answer Ask(const char* item, bool textFormat = true) {
    return AnswerRequest(scenario, history, state, item, textFormat);
  }
  Scenario scenario;
  ItemHistory history;
  ConversationState state;
};

TEST_F(TbannavAnswerRequest, ServesValuesAndRefusesEverythingElse) {
  struct Case {
    const char* item;
    bool textFormat;
    AnswerKind kind;
    const char* bytes;
  };
  scenario.nack = {"tempname(0)"};
  const Case cases[] = {
      {"temp(0)", true, AnswerKind::kData, "91"},
      {"TEMP(0)", true, AnswerKind::kData, "91"},
      {"alarm", true, AnswerKind::kData, ""},
      {"temp(0)", false, AnswerKind::kNack, ""},     // not plain text
      {"tempname(0)", true, AnswerKind::kNack, ""},  // listed for refusal
      {"temp(1)", true, AnswerKind::kNack, ""},      // published but without a value
      {"temp(99)", true, AnswerKind::kNack, ""},     // not published
      {"", true, AnswerKind::kNack, ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Ask(c.item, c.textFormat);
    EXPECT_EQ(answer.kind, c.kind) << c.item;
    EXPECT_EQ(answer.bytes, c.bytes) << c.item;
    EXPECT_TRUE(answer.terminator) << c.item;
    EXPECT_FALSE(answer.endConversation) << c.item;
  }
  EXPECT_EQ(state.requests, 8);
}

TEST_F(TbannavAnswerRequest, LeavesOutTheTerminatorOfListedItems) {
  scenario.noTerminator = {"tempname(0)"};
  EXPECT_FALSE(Ask("tempname(0)").terminator);
  EXPECT_TRUE(Ask("temp(0)").terminator);
}

TEST_F(TbannavAnswerRequest, SilentConversationsGetNothing) {
  scenario.conversations = ConversationMode::kSilent;
  EXPECT_EQ(Ask("temp(0)").kind, AnswerKind::kNone);
  EXPECT_EQ(Ask("temp(99)").kind, AnswerKind::kNone);
}

TEST_F(TbannavAnswerRequest, SilentItemsGetNothingAndTheOthersTheirValues) {
  scenario.silent = {"temp(1)"};
  scenario.values["temp(1)"] = "93";
  EXPECT_EQ(Ask("temp(0)").kind, AnswerKind::kData);
  EXPECT_EQ(Ask("TEMP(1)").kind, AnswerKind::kNone);
  EXPECT_EQ(Ask("temp(0)").kind, AnswerKind::kData);
  EXPECT_EQ(state.requests, 3);
}

// Several silent items at once, and a flaky one answered at its first, third, fifth
// request, over conversations: a new conversation does not start its count again.
TEST_F(TbannavAnswerRequest, FlakyItemsAreAnsweredEveryOtherRequestAcrossConversations) {
  scenario.silent = {"temp(1)", "temp(2)"};
  scenario.flaky = {"temp(0)"};
  scenario.values["temp(1)"] = "93";
  scenario.values["temp(2)"] = "95";
  std::vector<AnswerKind> flaky;
  for (int conversation = 0; conversation < 3; ++conversation) {
    state = ConversationState{};
    flaky.push_back(Ask("temp(0)").kind);
    EXPECT_EQ(Ask("temp(1)").kind, AnswerKind::kNone);
    EXPECT_EQ(Ask("temp(2)").kind, AnswerKind::kNone);
    EXPECT_EQ(Ask("tempname(0)").kind, AnswerKind::kData) << "not flaky: always answered";
    flaky.push_back(Ask("TEMP(0)").kind);
  }
  const std::vector<AnswerKind> alternating = {AnswerKind::kData, AnswerKind::kNone,
                                               AnswerKind::kData, AnswerKind::kNone,
                                               AnswerKind::kData, AnswerKind::kNone};
  EXPECT_EQ(flaky, alternating);
  EXPECT_EQ(Ask("temp(0)").bytes, "91");
}

TEST_F(TbannavAnswerRequest, EndsAfterTheGivenNumberOfRequests) {
  scenario.endAfter = 3;
  const Answer first = Ask("temp(0)");
  const Answer refused = Ask("temp(99)");
  const Answer third = Ask("temp(0)");
  EXPECT_FALSE(first.endConversation);
  EXPECT_FALSE(refused.endConversation);  // refused requests count too
  EXPECT_EQ(third.kind, AnswerKind::kData);
  EXPECT_TRUE(third.endConversation);
  EXPECT_TRUE(state.endedByServer);
  // After the server's terminate nothing more goes out.
  const Answer late = Ask("temp(0)");
  EXPECT_EQ(late.kind, AnswerKind::kNone);
  EXPECT_FALSE(late.endConversation);
  EXPECT_EQ(state.requests, 3);
}

TEST(TbannavReloadThrottle, AllowsOneCheckPerInterval) {
  ReloadThrottle throttle(200);
  EXPECT_TRUE(throttle.Due(1000));
  EXPECT_FALSE(throttle.Due(1000));
  EXPECT_FALSE(throttle.Due(1199));
  EXPECT_TRUE(throttle.Due(1200));
  EXPECT_FALSE(throttle.Due(1300));
  EXPECT_TRUE(throttle.Due(5000));
  ReloadThrottle fromZero(200);
  EXPECT_TRUE(fromZero.Due(0));
}

TEST(TbannavLogLines, RequestLinesEscapeTheItemAndCountTheSentBytes) {
  Answer answer;
  answer.kind = AnswerKind::kData;
  answer.bytes = "91";
  EXPECT_EQ(RequestLine(42, 3, answer, "temp(0)"),
            "request ms=42 conv=3 answer=data bytes=3 item=temp(0)");
  answer.terminator = false;
  EXPECT_EQ(RequestLine(42, 3, answer, "a b\n"),
            "request ms=42 conv=3 answer=data bytes=2 item=a b\\n");
  answer.kind = AnswerKind::kNack;
  EXPECT_EQ(RequestLine(7, 1, answer, "x"), "request ms=7 conv=1 answer=nack bytes=0 item=x");
}

TEST(TbannavLogLines, SentLinesNameTheAnswerAndEscapeTheItem) {
  Answer answer;
  answer.kind = AnswerKind::kData;
  answer.bytes = "91";
  EXPECT_EQ(SentLine(292, 3, answer, "temp(0)"), "sent ms=292 conv=3 answer=data item=temp(0)");
  answer.kind = AnswerKind::kNack;
  EXPECT_EQ(SentLine(8, 1, answer, "a b\n"), "sent ms=8 conv=1 answer=nack item=a b\\n");
}

}  // namespace
}  // namespace tbannav
