#include "standins/tbannav/answers.h"

#include "standins/tbannav/items.h"

namespace tbannav {

bool InitiateMatches(std::string_view application, std::string_view topic) {
  return (application.empty() || EqualsIgnoreCase(application, kServiceName)) &&
         (topic.empty() || EqualsIgnoreCase(topic, kTopicName));
}

const char* AnswerKindName(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::kData:
      return "data";
    case AnswerKind::kNack:
      return "nack";
    case AnswerKind::kNone:
      return "none";
  }
  return "none";
}

Answer AnswerRequest(const Scenario& scenario, ItemHistory& history, ConversationState& state,
                     std::string_view item, bool textFormat) {
  Answer answer;
  // After its own terminate a server must not post anything more on the conversation.
  if (state.endedByServer) return answer;
  ++state.requests;
  if (scenario.endAfter > 0 && state.requests >= scenario.endAfter) {
    answer.endConversation = true;
    state.endedByServer = true;
  }
  const std::string name = CanonicalItemName(item);
  if (scenario.conversations == ConversationMode::kSilent || scenario.silent.count(name) > 0) {
    return answer;
  }
  // Every second request of a flaky item goes unanswered.
  if (scenario.flaky.count(name) > 0 && ++history.flakyRequests[name] % 2 == 0) return answer;

  answer.kind = AnswerKind::kNack;
  const auto value = scenario.values.find(name);
  if (!textFormat || value == scenario.values.end() || scenario.nack.count(name) > 0) {
    return answer;
  }
  answer.kind = AnswerKind::kData;
  answer.bytes = value->second;
  answer.terminator = scenario.noTerminator.count(name) == 0;
  return answer;
}

bool ReloadThrottle::Due(uint64_t nowMs) {
  if (checked_ && nowMs - lastMs_ < intervalMs_) return false;
  checked_ = true;
  lastMs_ = nowMs;
  return true;
}

}  // namespace tbannav
