// What the stand-in answers: which initiates it takes up and what each request of a
// conversation gets. The DDE glue carries these decisions out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "standins/tbannav/scenario.h"

namespace tbannav {

// An initiate names an application and a topic; an empty name is a wildcard.
bool InitiateMatches(std::string_view application, std::string_view topic);

enum class AnswerKind {
  kData,  // the value, as a data message
  kNack,  // a negative acknowledgement
  kNone,  // nothing at all
};

const char* AnswerKindName(AnswerKind kind);

struct Answer {
  AnswerKind kind = AnswerKind::kNone;
  std::string bytes;             // the value for kData
  bool terminator = true;        // append a zero byte after the value
  bool endConversation = false;  // the server ends the conversation after this answer
};

// What one conversation has seen so far.
struct ConversationState {
  int requests = 0;
  bool endedByServer = false;  // the server has ended it: later requests get nothing
};

// What the server has seen of the items over all its conversations: the requests of
// each flaky item so far.
struct ItemHistory {
  std::map<std::string, long long> flakyRequests;
};

// Decides the answer to a request for `item` (any letter case); `textFormat` tells
// whether the client asked for plain text, the only format served. Counts the request
// in the conversation and, for a flaky item, in the history: a flaky item gets its
// answer at its first request, nothing at its second, its answer at its third, and so
// on, whichever conversations they come on.
Answer AnswerRequest(const Scenario& scenario, ItemHistory& history, ConversationState& state,
                     std::string_view item, bool textFormat);

// Lets a file be looked at again at most once per interval of the caller's clock.
class ReloadThrottle {
 public:
  explicit ReloadThrottle(uint64_t intervalMs) : intervalMs_(intervalMs) {}
  // True when the interval has passed since the last time it said true (or never did).
  bool Due(uint64_t nowMs);

 private:
  uint64_t intervalMs_;
  bool checked_ = false;
  uint64_t lastMs_ = 0;
};

}  // namespace tbannav
