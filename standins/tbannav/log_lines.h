// The lines of the stand-in's two logs, which tests read: one line per start in the
// start log, one per conversation event in the request log. Times are milliseconds of
// the system's tick count, so a test can relate them to its own clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "standins/tbannav/answers.h"

namespace tbannav {

enum class StartOutcome {
  kPrimary,    // the one instance of the session; it serves until ended
  kDuplicate,  // another instance runs: this one exits at once
  kFailed,     // the server window could not be made: exits with an error
};

// "start pid=P instance=primary|duplicate|failed scenario=PATH folder=PATH args=ARGS",
// folder being the working folder it was started in.
std::string StartLine(unsigned long pid, StartOutcome outcome, std::string_view scenarioPath,
                      std::string_view workingFolder, std::string_view args);
// "warning pid=P TEXT", for a scenario problem.
std::string WarningLine(unsigned long pid, std::string_view text);
// "connect ms=T conv=N" for an accepted initiate, "connect ms=T refused" otherwise.
std::string ConnectLine(uint64_t ms, int conversation, bool accepted);
// "request ms=T conv=N answer=data|nack|none bytes=B item=NAME" (name escaped).
std::string RequestLine(uint64_t ms, int conversation, const Answer& answer, std::string_view item);
// "sent ms=T conv=N answer=data|nack item=NAME" (name escaped): a delayed answer
// going out.
std::string SentLine(uint64_t ms, int conversation, const Answer& answer, std::string_view item);
// "terminate ms=T conv=N by=client|server"
std::string TerminateLine(uint64_t ms, int conversation, bool byServer);

}  // namespace tbannav
