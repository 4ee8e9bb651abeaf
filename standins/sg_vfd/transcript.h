// The stand-in's transcript: one text line per library call, so that a test can see
// what a program sent to the display and what it was told, in the order the calls
// returned. Formatting and reading both live here, so the two cannot drift apart.
//
//   <ms>\t<thread id>\t<function>\t<arg1>\t<arg2>\t<result>\n
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::sgvfd {

constexpr char kFieldSeparator = '\t';
constexpr char kLineEnd = '\n';
// Stands for an argument a function does not take and for Uninit's missing result.
constexpr char kNoValue[] = "-";

// When and where a call entered the library.
struct TCallStamp {
  std::uint64_t ms = 0;  // since the library was loaded
  std::uint32_t threadId = 0;
};

struct TTranscriptEntry {
  TCallStamp stamp;
  std::string function;
  std::string arg1 = kNoValue;
  std::string arg2 = kNoValue;
  std::string result = kNoValue;

  bool operator==(const TTranscriptEntry& other) const;
};

// A text in double quotes: bytes 0x20..0x7E as they are, except '"' and '\' which
// become \" and \\; every other byte becomes \xHH with upper-case hex digits.
std::string QuoteText(std::string_view bytes);
// The bytes of a quoted text, or nothing when it is not one QuoteText could give.
std::optional<std::string> UnquoteText(std::string_view quoted);

TTranscriptEntry InitEntry(TCallStamp stamp, int type, int reserved, bool result);
TTranscriptEntry IsInitedEntry(TCallStamp stamp, bool result);
TTranscriptEntry SetTextEntry(TCallStamp stamp, std::string_view upper, std::string_view lower,
                              bool result);
TTranscriptEntry UninitEntry(TCallStamp stamp);

// The whole line, line end included.
std::string FormatLine(const TTranscriptEntry& entry);
// One line, with or without its line end (a CR before it is dropped too).
std::optional<TTranscriptEntry> ParseLine(std::string_view line);

}  // namespace vantorel::sgvfd
