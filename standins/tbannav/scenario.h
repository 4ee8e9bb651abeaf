// The scenario that the fan-controller stand-in serves: item values and how the
// server behaves, read from an INI-like text file (see README.md for the format).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tbannav {

// How the server treats conversations.
enum class ConversationMode {
  kAccept,  // acknowledge initiates and answer requests
  kRefuse,  // never acknowledge an initiate
  kSilent,  // acknowledge initiates, never answer a request
};

struct Scenario {
  ConversationMode conversations = ConversationMode::kAccept;
  // The server ends a conversation after this many requests; 0: never.
  int endAfter = 0;
  // False: the client's terminate is never answered (a hung server; the client's
  // DdeDisconnect waits for its time-out).
  bool answerTerminate = true;
  // The server takes this long (ms) over every initiate before it answers: a client
  // waits inside its connect meanwhile.
  int initiateDelayMs = 0;
  // The server takes this long (ms) over every answer to a request (data or a refusal)
  // before it sends it, and serves other messages meanwhile: a server that reads its
  // hardware on each request.
  int answerDelayMs = 0;
  // Raw value bytes by listed item name; items without a value are refused.
  std::map<std::string, std::string> values;
  std::set<std::string> nack;          // items always refused
  std::set<std::string> silent;        // items never answered (the client times out)
  std::set<std::string> flaky;         // items answered every other request (the first)
  std::set<std::string> noTerminator;  // items sent without the trailing zero byte
  // Log paths as written in the file; empty when not given.
  std::string startLog;
  std::string requestLog;
};

struct ParsedScenario {
  Scenario scenario;
  // "line N: what is wrong"; the rest of the file still counts.
  std::vector<std::string> warnings;
};

ParsedScenario ParseScenario(std::string_view text);

// Longest run the repeat escape may produce, to keep a typo from eating the memory.
constexpr size_t kMaxRepeatCount = 1000000;

// Turns a written value into its bytes. Escapes: \xHH, \r, \n, \t, \\ and the repeat
// \*COUNT:C (COUNT times the byte C, which may itself be one of the other escapes).
// On a malformed escape gives false and says why in `error`.
bool DecodeValue(std::string_view text, std::string& bytes, std::string& error);

// The inverse for logs: printable ASCII stays, backslash and every other byte
// become escapes that DecodeValue reads back.
std::string EscapeBytes(std::string_view bytes);

// A path from the scenario file, taken relative to the file's folder unless it is
// absolute (drive letter, or a leading slash or backslash). For narrow and wide paths.
template <typename Char>
std::basic_string<Char> ResolvePath(std::basic_string_view<Char> scenarioFolder,
                                    std::basic_string_view<Char> path) {
  const auto isSlash = [](Char c) { return c == Char('\\') || c == Char('/'); };
  const bool rooted = !path.empty() && isSlash(path.front());
  const bool drive = path.size() >= 2 && path[1] == Char(':') &&
                     ((path[0] >= Char('A') && path[0] <= Char('Z')) ||
                      (path[0] >= Char('a') && path[0] <= Char('z')));
  std::basic_string<Char> resolved;
  if (path.empty() || rooted || drive || scenarioFolder.empty()) return resolved.assign(path);
  resolved.assign(scenarioFolder);
  if (!isSlash(resolved.back())) resolved += Char('\\');
  return resolved.append(path);
}

}  // namespace tbannav
