/*
 * Writes one call of a display function as one line of text and reads such a line back. The entry
 * builders turn a call's values into text fields, FormatLine joins them, and ParseLine splits them
 * again, checking their number, the two numeric fields and that a function is named. Text
 * arguments pass through QuoteText, which leaves only printable ASCII in the line; ParseLine hands
 * them on still quoted, and UnquoteText gives the bytes back. The reading side is strict and
 * accepts only the spelling that QuoteText produces.
 */
#include "standins/sg_vfd/transcript.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace vantorel::sgvfd {
namespace {

constexpr char kInitName[] = "iMONVFD_Init";
constexpr char kIsInitedName[] = "iMONVFD_IsInited";
constexpr char kSetTextName[] = "iMONVFD_SetText";
constexpr char kUninitName[] = "iMONVFD_Uninit";

constexpr unsigned char kFirstPlain = 0x20;
constexpr unsigned char kLastPlain = 0x7E;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kFieldCount = 6;
constexpr int kHexBase = 16;
constexpr unsigned kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;

std::string ResultField(bool result) { return result ? "1" : "0"; }

// Small letters answer -1, because QuoteText writes capitals: "\xE9" is read and "\xe9" is
// refused.
int HexValue(char c) {
  for (int i = 0; i < kHexBase; ++i) {
    if (kHexDigits[i] == c) return i;
  }
  return -1;
}

// Empty fields are kept, so two separators in a row still count as a field between them. The views
// point into the line and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(kFieldSeparator, start);
    // For the last field end is npos; the length is then far too large, and substr cuts it to what
    // is left.
    fields.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// The whole text must be digits. On a false answer value may already be changed ("12x" leaves 12),
// so the caller has to drop it.
template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  return !text.empty() && error == std::errc() && end == last;
}

// Reads the escape that starts at body[i] (a backslash); gives the byte and how many
// characters the escape takes, or nothing for an escape QuoteText never writes.
std::optional<std::pair<char, std::size_t>> ReadEscape(std::string_view body, std::size_t i) {
  constexpr std::size_t kShortEscape = 2;  // \\ and \"
  constexpr std::size_t kHexEscape = 4;    // \xHH
  // A backslash with nothing after it is no escape; this is how the quoted text "a\" is refused,
  // whose last quote belongs to the backslash.
  if (i + 1 >= body.size()) return {};
  const char next = body[i + 1];
  if (next == '"' || next == '\\') return std::pair{next, kShortEscape};
  // The length test comes before the two digits are read, as they may lie beyond the end of the
  // body.
  if (next != 'x' || i + kHexEscape > body.size()) return {};
  const int high = HexValue(body[i + 2]);
  const int low = HexValue(body[i + 3]);
  if (high < 0 || low < 0) return {};
  const auto value = static_cast<unsigned char>((high << kNibbleBits) | low);
  // A byte that QuoteText writes as it is never comes as \xHH.
  if (value >= kFirstPlain && value <= kLastPlain) return {};
  return std::pair{static_cast<char>(value), kHexEscape};
}

}  // namespace

bool TTranscriptEntry::operator==(const TTranscriptEntry& other) const {
  return stamp.ms == other.stamp.ms && stamp.threadId == other.stamp.threadId &&
         function == other.function && arg1 == other.arg1 && arg2 == other.arg2 &&
         result == other.result;
}

std::string QuoteText(std::string_view bytes) {
  std::string quoted = "\"";
  for (const char c : bytes) {
    // A plain char may be negative; the unsigned byte makes the range test and the shift right, so
    // that 0xE9 gives the digits E and 9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= kFirstPlain && byte <= kLastPlain) {
      quoted += c;
    } else {
      quoted += "\\x";
      quoted += kHexDigits[byte >> kNibbleBits];
      quoted += kHexDigits[byte & kNibbleMask];
    }
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> UnquoteText(std::string_view quoted) {
  // The length test keeps a single quote from passing as both the opening and the closing one.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return {};
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string bytes;
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i];
    const auto byte = static_cast<unsigned char>(c);
    // Escaped quotes are consumed together with their backslash below, so a quote met here stands
    // bare and the text is malformed.
    if (c == '"' || byte < kFirstPlain || byte > kLastPlain) return {};
    if (c != '\\') {
      bytes += c;
      ++i;
      continue;
    }
    const auto escape = ReadEscape(body, i);
    if (!escape) return {};
    bytes += escape->first;
    i += escape->second;
  }
  return bytes;
}

TTranscriptEntry InitEntry(TCallStamp stamp, int type, int reserved, bool result) {
  return {stamp, kInitName, std::to_string(type), std::to_string(reserved), ResultField(result)};
}

TTranscriptEntry IsInitedEntry(TCallStamp stamp, bool result) {
  return {stamp, kIsInitedName, kNoValue, kNoValue, ResultField(result)};
}

TTranscriptEntry SetTextEntry(TCallStamp stamp, std::string_view upper, std::string_view lower,
                              bool result) {
  // The texts are recorded as they are given, not cut to the display's columns.
  return {stamp, kSetTextName, QuoteText(upper), QuoteText(lower), ResultField(result)};
}

TTranscriptEntry UninitEntry(TCallStamp stamp) {
  return {stamp, kUninitName, kNoValue, kNoValue, kNoValue};
}

std::string FormatLine(const TTranscriptEntry& entry) {
  std::string line = std::to_string(entry.stamp.ms);
  const std::string threadId = std::to_string(entry.stamp.threadId);
  // The order of the fields must match the indexes ParseLine reads; the thread number has a named
  // string because the loop takes addresses.
  for (const std::string* field :
       {&threadId, &entry.function, &entry.arg1, &entry.arg2, &entry.result}) {
    line += kFieldSeparator;
    line += *field;
  }
  line += kLineEnd;
  return line;
}

std::optional<TTranscriptEntry> ParseLine(std::string_view line) {
  // The line end goes first, since a carriage return can only be seen once it is the last
  // character.
  if (!line.empty() && line.back() == kLineEnd) line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != kFieldCount) return {};
  TTranscriptEntry entry;
  // The function's name is not compared with the known ones, and the arguments and the result are
  // taken as they stand.
  if (!ParseDecimal(fields[0], entry.stamp.ms) || !ParseDecimal(fields[1], entry.stamp.threadId) ||
      fields[2].empty()) {
    return {};
  }
  entry.function = fields[2];
  entry.arg1 = fields[3];
  entry.arg2 = fields[4];
  entry.result = fields[5];
  return entry;
}

}  // namespace vantorel::sgvfd
