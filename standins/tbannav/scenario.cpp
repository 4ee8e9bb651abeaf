#include "standins/tbannav/scenario.h"

#include <cctype>

#include "standins/tbannav/items.h"

namespace tbannav {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kMaxEndAfter = 1000000;
constexpr int kMaxInitiateDelayMs = 60000;
constexpr int kMaxAnswerDelayMs = 60000;
constexpr int kHexDigitCount = 2;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one byte at `pos`: a plain character or one of the single-byte escapes.
bool DecodeByte(std::string_view text, size_t& pos, char& byte, std::string& error) {
  if (text[pos] != '\\') {
    byte = text[pos++];
    return true;
  }
  if (pos + 1 >= text.size()) {
    error = "backslash at the end of the value";
    return false;
  }
  const char kind = text[pos + 1];
  pos += 2;
  switch (kind) {
    case 'r':
      byte = '\r';
      return true;
    case 'n':
      byte = '\n';
      return true;
    case 't':
      byte = '\t';
      return true;
    case '\\':
      byte = '\\';
      return true;
    case 'x': {
      if (pos + kHexDigitCount > text.size() || HexValue(text[pos]) < 0 ||
          HexValue(text[pos + 1]) < 0) {
        error = "\\x needs two hexadecimal digits";
        return false;
      }
      byte = static_cast<char>(HexValue(text[pos]) * 16 + HexValue(text[pos + 1]));
      pos += kHexDigitCount;
      return true;
    }
    default:
      error = std::string("unknown escape \\") + kind;
      return false;
  }
}

// Reads "\*COUNT:C" at `pos` (just past the backslash and star) and appends the run.
bool DecodeRepeat(std::string_view text, size_t& pos, std::string& bytes, std::string& error) {
  size_t count = 0;
  const size_t digitsStart = pos;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    count = count * 10 + static_cast<size_t>(text[pos] - '0');
    ++pos;
    if (count > kMaxRepeatCount) {
      error = "repeat count above " + std::to_string(kMaxRepeatCount);
      return false;
    }
  }
  if (pos == digitsStart || pos + 1 >= text.size() || text[pos] != ':') {
    error = "repeat needs the form \\*COUNT:C";
    return false;
  }
  ++pos;
  char byte = 0;
  if (!DecodeByte(text, pos, byte, error)) return false;
  bytes.append(count, byte);
  return true;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

enum class Section { kNone, kBehaviour, kItems, kLog, kUnknown };

Section SectionNamed(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower == "behaviour" || lower == "behavior") return Section::kBehaviour;
  if (lower == "items") return Section::kItems;
  if (lower == "log") return Section::kLog;
  return Section::kUnknown;
}

class Parser {
 public:
  ParsedScenario Run(std::string_view text) {
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    while (!text.empty()) {
      ++lineNumber_;
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      Line(Trim(line));
    }
    return std::move(result_);
  }

 private:
  void Line(std::string_view line) {
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    if (line.front() == '[') {
      if (line.back() != ']') return Warn("a section name must end with ]");
      section_ = SectionNamed(Trim(line.substr(1, line.size() - 2)));
      if (section_ == Section::kUnknown) Warn("unknown section " + std::string(line));
      return;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return Warn("expected key=value");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    switch (section_) {
      case Section::kBehaviour:
        return Behaviour(Lower(key), value);
      case Section::kItems:
        return Item(key, value);
      case Section::kLog:
        return Log(Lower(key), value);
      case Section::kNone:
        return Warn("key outside of any section");
      case Section::kUnknown:
        return;  // already reported with its section
    }
  }

  void Behaviour(const std::string& key, std::string_view value) {
    Scenario& scenario = result_.scenario;
    if (key == "conversations") {
      const std::string mode = Lower(value);
      if (mode == "accept") {
        scenario.conversations = ConversationMode::kAccept;
      } else if (mode == "refuse") {
        scenario.conversations = ConversationMode::kRefuse;
      } else if (mode == "silent") {
        scenario.conversations = ConversationMode::kSilent;
      } else {
        Warn("conversations must be accept, refuse or silent");
      }
    } else if (key == "end_after") {
      Count(key, value, kMaxEndAfter, scenario.endAfter);
    } else if (key == "initiate_delay") {
      Count(key, value, kMaxInitiateDelayMs, scenario.initiateDelayMs);
    } else if (key == "answer_delay") {
      Count(key, value, kMaxAnswerDelayMs, scenario.answerDelayMs);
    } else if (key == "terminate") {
      const std::string answer = Lower(value);
      if (answer == "answer" || answer == "ignore") {
        scenario.answerTerminate = answer == "answer";
      } else {
        Warn("terminate must be answer or ignore");
      }
    } else if (key == "nack") {
      scenario.nack = ItemList(value);
    } else if (key == "silent") {
      scenario.silent = ItemList(value);
    } else if (key == "flaky") {
      scenario.flaky = ItemList(value);
    } else if (key == "no_terminator") {
      scenario.noTerminator = ItemList(value);
    } else {
      Warn("unknown behaviour key " + key);
    }
  }

  // A whole number from 0 to `max` into `target`; anything else is reported and
  // leaves it as it was.
  void Count(const std::string& key, std::string_view value, int max, int& target) {
    const std::string wrong = key + " must be a number from 0 to " + std::to_string(max);
    int count = 0;
    for (char c : value) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || count > max) return Warn(wrong);
      count = count * 10 + (c - '0');
    }
    if (value.empty() || count > max) return Warn(wrong);
    target = count;
  }

  std::set<std::string> ItemList(std::string_view value) {
    std::set<std::string> items;
    while (!value.empty()) {
      const size_t comma = value.find(',');
      const std::string_view name = Trim(value.substr(0, comma));
      value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
      if (name.empty()) continue;
      const std::string canonical = CanonicalItemName(name);
      if (canonical.empty()) {
        Warn("not a published item: " + std::string(name));
      } else {
        items.insert(canonical);
      }
    }
    return items;
  }

  void Item(std::string_view key, std::string_view value) {
    const std::string canonical = CanonicalItemName(key);
    if (canonical.empty()) return Warn("not a published item: " + std::string(key));
    std::string bytes;
    std::string error;
    if (!DecodeValue(value, bytes, error)) return Warn(canonical + ": " + error);
    result_.scenario.values[canonical] = std::move(bytes);
  }

  void Log(const std::string& key, std::string_view value) {
    if (key == "start") {
      result_.scenario.startLog = std::string(value);
    } else if (key == "requests") {
      result_.scenario.requestLog = std::string(value);
    } else {
      Warn("unknown log key " + key);
    }
  }

  void Warn(const std::string& text) {
    result_.warnings.push_back("line " + std::to_string(lineNumber_) + ": " + text);
  }

  ParsedScenario result_;
  Section section_ = Section::kNone;
  int lineNumber_ = 0;
};

}  // namespace

ParsedScenario ParseScenario(std::string_view text) { return Parser().Run(text); }

bool DecodeValue(std::string_view text, std::string& bytes, std::string& error) {
  bytes.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] == '*') {
      pos += 2;
      if (!DecodeRepeat(text, pos, bytes, error)) return false;
      continue;
    }
    char byte = 0;
    if (!DecodeByte(text, pos, byte, error)) return false;
    bytes.push_back(byte);
  }
  return true;
}

std::string EscapeBytes(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Blanks at either end would be trimmed away when read from a file.
    const bool edgeBlank = byte == ' ' && (i == 0 || i + 1 == bytes.size());
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (byte < kFirstPrintable || byte > kLastPrintable || edgeBlank) {
      text += "\\x";
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 0xF];
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

}  // namespace tbannav
