#include "standins/tbannav/log_lines.h"

#include "standins/tbannav/scenario.h"

namespace tbannav {
namespace {

const char* OutcomeName(StartOutcome outcome) {
  switch (outcome) {
    case StartOutcome::kPrimary:
      return "primary";
    case StartOutcome::kDuplicate:
      return "duplicate";
    case StartOutcome::kFailed:
      return "failed";
  }
  return "failed";
}

std::string Stamp(const char* event, uint64_t ms) {
  return std::string(event) + " ms=" + std::to_string(ms);
}

}  // namespace

std::string StartLine(unsigned long pid, StartOutcome outcome, std::string_view scenarioPath,
                      std::string_view workingFolder, std::string_view args) {
  return "start pid=" + std::to_string(pid) + " instance=" + OutcomeName(outcome) +
         " scenario=" + std::string(scenarioPath) + " folder=" + std::string(workingFolder) +
         " args=" + std::string(args);
}

std::string WarningLine(unsigned long pid, std::string_view text) {
  return "warning pid=" + std::to_string(pid) + " " + std::string(text);
}

std::string ConnectLine(uint64_t ms, int conversation, bool accepted) {
  if (!accepted) return Stamp("connect", ms) + " refused";
  return Stamp("connect", ms) + " conv=" + std::to_string(conversation);
}

std::string RequestLine(uint64_t ms, int conversation, const Answer& answer,
                        std::string_view item) {
  const size_t bytes =
      answer.kind == AnswerKind::kData ? answer.bytes.size() + (answer.terminator ? 1 : 0) : 0;
  return Stamp("request", ms) + " conv=" + std::to_string(conversation) +
         " answer=" + AnswerKindName(answer.kind) + " bytes=" + std::to_string(bytes) +
         " item=" + EscapeBytes(item);
}

std::string SentLine(uint64_t ms, int conversation, const Answer& answer, std::string_view item) {
  return Stamp("sent", ms) + " conv=" + std::to_string(conversation) +
         " answer=" + AnswerKindName(answer.kind) + " item=" + EscapeBytes(item);
}

std::string TerminateLine(uint64_t ms, int conversation, bool byServer) {
  return Stamp("terminate", ms) + " conv=" + std::to_string(conversation) +
         " by=" + (byServer ? "server" : "client");
}

}  // namespace tbannav
