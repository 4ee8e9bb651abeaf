// Second readings of the number texts, written apart from tbalancer/number_text.cpp
// and by other means, for the fuzz targets to hold the program's results against:
// the integer by comparing digit strings instead of accumulating with a limit, the
// temperature by rounding integers instead of carrying through a digit string.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::fuzz {

inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

inline int HexDigitValue(char c) {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  std::size_t at = kLower.find(c);
  if (at == std::string_view::npos) at = kUpper.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

inline std::string_view WithoutLeadingZeros(std::string_view digits) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// Too many digits and a character that is no digit both reject the text, so the
// length is looked at first: a run of 64 KiB of digits costs no more than a short one.
inline std::optional<std::int32_t> ReferenceHex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  const std::string_view significant = WithoutLeadingZeros(digits);
  constexpr std::size_t kMaxHexDigits = 8;  // 32 bits
  if (significant.size() > kMaxHexDigits) return std::nullopt;
  for (char c : significant) {
    if (HexDigitValue(c) < 0) return std::nullopt;
  }
  std::uint32_t bits = 0;
  for (char c : significant) bits = (bits << 4) | static_cast<std::uint32_t>(HexDigitValue(c));
  std::int32_t value = 0;
  std::memcpy(&value, &bits, sizeof value);  // the same 32 bits, two's complement
  return value;
}

inline std::optional<std::int32_t> ReferenceDecimal(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  const std::string_view significant = WithoutLeadingZeros(digits);
  const std::string_view largest = negative ? "2147483648" : "2147483647";
  if (significant.size() > largest.size()) return std::nullopt;
  for (char c : significant) {
    if (!IsDecimalDigit(c)) return std::nullopt;
  }
  // Equal lengths of digit strings compare as their numbers do.
  if (significant.size() == largest.size() && significant > largest) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : significant) magnitude = magnitude * 10 + (c - '0');
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// Blanks (character 32 only); then "$", "x", "X", "0x" or "0X" and hex digits of at
// most 32 bits, or an optional sign and decimal digits within 32 bits; nothing else.
inline std::optional<std::int32_t> ReferenceInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  if (first == '$' || first == 'x' || first == 'X') return ReferenceHex(text.substr(1));
  if (text.size() >= 2 && first == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ReferenceHex(text.substr(2));
  }
  if (first == '-' || first == '+') return ReferenceDecimal(text.substr(1), first == '-');
  return ReferenceDecimal(text, false);
}

inline std::uint64_t PowerOfTen(int exponent) {
  std::uint64_t power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

inline int DecimalDigitCount(std::uint64_t value) {
  return static_cast<int>(std::to_string(value).size());
}

// Half the raw value as a float, at most three significant digits rounded half away
// from zero, one digit after the separator below 999.5 and the scientific form above.
inline std::string ReferenceTemperature(std::int32_t raw, char separator) {
  const float half = static_cast<float>(static_cast<double>(raw) / 2.0);
  if (half == 0.0f) return std::string("0") + separator + '0';
  // Exact: a float has 24 significant bits and at most one binary digit after the
  // point here, so ten times it is a whole number well within a double.
  const auto tenths = static_cast<std::uint64_t>(std::fabs(static_cast<double>(half)) * 10.0);
  const int digits = DecimalDigitCount(tenths);
  const int integerDigits = tenths >= 10 ? digits - 1 : 0;
  const int kept = integerDigits + 1 < 3 ? integerDigits + 1 : 3;
  const std::uint64_t unit = PowerOfTen(digits - kept);
  const std::uint64_t rounded = (tenths + unit / 2) / unit * unit;

  const std::string sign = raw < 0 ? "-" : "";
  const std::string all = std::to_string(rounded);
  const int roundedIntegerDigits = rounded >= 10 ? static_cast<int>(all.size()) - 1 : 0;
  if (roundedIntegerDigits <= 3) {
    return sign + std::to_string(rounded / 10) + separator + static_cast<char>('0' + rounded % 10);
  }
  std::string later = all.substr(1);
  while (!later.empty() && later.back() == '0') later.pop_back();
  std::string text = sign + all.front();
  if (!later.empty()) text += separator + later;
  return text + 'E' + std::to_string(roundedIntegerDigits - 1);
}

// Twice the value in 32-bit two's complement, by 64-bit arithmetic brought back into
// range.
inline std::string ReferencePwm(std::int32_t value) {
  std::int64_t doubled = static_cast<std::int64_t>(value) * 2;
  constexpr std::int64_t kTwoTo32 = std::int64_t{1} << 32;
  if (doubled > INT32_MAX) doubled -= kTwoTo32;
  if (doubled < INT32_MIN) doubled += kTwoTo32;
  return std::to_string(doubled);
}

}  // namespace vantorel::fuzz
