#include "tbalancer/number_text.h"

#include <algorithm>
#include <cstddef>

namespace vantorel {
namespace {

constexpr char kBlank = ' ';
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kMaxUnsigned32 = kTwoTo32 - 1;
constexpr std::uint64_t kMaxPositive = 2147483647u;
constexpr std::uint64_t kMaxNegativeMagnitude = 2147483648u;
constexpr int kDecimalBase = 10;
constexpr int kHexBase = 16;

// A single-precision value carries 24 significant bits.
constexpr int kFloatSignificantBits = 24;
// Tenths per unit of twice the temperature: raw / 2 = raw * 5 tenths.
constexpr std::uint64_t kTenthsPerRawUnit = 5;
constexpr int kMaxSignificantDigits = 3;
// Up to this many integer digits the fixed form is used, beyond it the scientific.
constexpr int kLargestFixedExponent = 3;
constexpr const char* kUnknownModeText = "???";

// Two's complement without relying on the conversion of an out-of-range value.
std::int32_t ToSigned32(std::uint32_t bits) {
  const auto wide = static_cast<std::int64_t>(bits);
  return static_cast<std::int32_t>(bits >= kMaxNegativeMagnitude
                                       ? wide - static_cast<std::int64_t>(kTwoTo32)
                                       : wide);
}

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == kHexBase && c >= 'a' && c <= 'f') return c - 'a' + kDecimalBase;
  if (base == kHexBase && c >= 'A' && c <= 'F') return c - 'A' + kDecimalBase;
  return -1;
}

// One or more digits up to the end of the text; nullopt when a digit is missing, a
// character is no digit, or the value grows beyond the limit. Leading zeros add no
// value, so they never push a value out of range ("$00000000FF" is 255).
std::optional<std::uint64_t> ReadDigits(std::string_view digits, int base,
                                        std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    value =
        value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  return value;
}

bool IsHexPrefixAt(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') return true;
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

std::size_t HexPrefixLength(std::string_view text) { return text[0] == '0' ? 2 : 1; }

// |raw| rounded to 24 significant bits, ties to even: the float grid scaled by two,
// so that half of the result is exactly the single-precision value of raw / 2.
std::uint64_t RoundToFloatGrid(std::uint32_t magnitude) {
  int bitLength = 0;
  while (bitLength < 32 && (magnitude >> bitLength) != 0) ++bitLength;
  if (bitLength <= kFloatSignificantBits) return magnitude;
  const int dropped = bitLength - kFloatSignificantBits;
  const std::uint64_t step = std::uint64_t{1} << dropped;
  const std::uint64_t half = step / 2;
  const std::uint64_t rest = magnitude % step;
  std::uint64_t rounded = magnitude - rest;
  const bool odd = ((rounded / step) & 1) != 0;
  if (rest > half || (rest == half && odd)) rounded += step;
  return rounded;
}

// The kept significant digits and the count of integer digits (E) of a magnitude
// given in tenths.
struct TRoundedDigits {
  std::string digits;
  int exponent = 0;
};

TRoundedDigits RoundSignificant(std::uint64_t tenths) {
  const std::uint64_t integerPart = tenths / kDecimalBase;
  TRoundedDigits result;
  std::string all = std::to_string(tenths);
  if (integerPart == 0) {
    result.exponent = 0;
    all = all.substr(all.size() - 1);  // Only the digit after the point.
  } else {
    result.exponent = static_cast<int>(all.size()) - 1;
  }
  const auto kept =
      static_cast<std::size_t>(std::min(result.exponent + 1, kMaxSignificantDigits));
  result.digits = all.substr(0, kept);
  if (kept < all.size() && all[kept] >= '5') {
    // Halves round away from zero; a 9 becomes 0 and carries to the left.
    std::size_t pos = kept;
    while (pos > 0 && result.digits[pos - 1] == '9') result.digits[--pos] = '0';
    if (pos == 0) {
      result.digits = "1";
      ++result.exponent;
    } else {
      ++result.digits[pos - 1];
    }
  }
  return result;
}

std::string FixedForm(const TRoundedDigits& rounded, char decimalSeparator) {
  std::string text;
  if (rounded.exponent == 0) {
    text = "0";
  } else {
    const auto integerDigits = static_cast<std::size_t>(rounded.exponent);
    text = rounded.digits.substr(0, integerDigits);
    text.append(integerDigits - text.size(), '0');
  }
  text += decimalSeparator;
  const auto fractionPos = static_cast<std::size_t>(rounded.exponent);
  text += fractionPos < rounded.digits.size() ? rounded.digits[fractionPos] : '0';
  return text;
}

std::string ScientificForm(const TRoundedDigits& rounded, char decimalSeparator) {
  std::string text(1, rounded.digits[0]);
  std::string later = rounded.digits.substr(1);
  while (!later.empty() && later.back() == '0') later.pop_back();
  if (!later.empty()) text += decimalSeparator + later;
  return text + 'E' + std::to_string(rounded.exponent - 1);
}

bool InRange(int slot, int firstSlot, int count) {
  return slot >= firstSlot && slot < firstSlot + count;
}

}  // namespace

std::optional<std::int32_t> TryParseRawInteger(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);

  if (IsHexPrefixAt(text)) {
    text.remove_prefix(HexPrefixLength(text));
    const auto bits = ReadDigits(text, kHexBase, kMaxUnsigned32);
    if (!bits) return std::nullopt;
    return ToSigned32(static_cast<std::uint32_t>(*bits));
  }

  const bool negative = text[0] == '-';
  if (negative || text[0] == '+') text.remove_prefix(1);
  const auto magnitude =
      ReadDigits(text, kDecimalBase, negative ? kMaxNegativeMagnitude : kMaxPositive);
  if (!magnitude) return std::nullopt;
  const auto value = static_cast<std::int64_t>(*magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t ParseRawInteger(std::string_view text) {
  return TryParseRawInteger(text).value_or(0);
}

std::string FormatTemperature(std::int32_t raw, char decimalSeparator) {
  if (raw == 0) return std::string("0") + decimalSeparator + '0';
  const auto bits = static_cast<std::uint32_t>(raw);
  const std::uint32_t magnitude = raw < 0 ? 0u - bits : bits;
  const std::uint64_t tenths = RoundToFloatGrid(magnitude) * kTenthsPerRawUnit;
  const TRoundedDigits rounded = RoundSignificant(tenths);
  const std::string sign = raw < 0 ? "-" : "";
  if (rounded.exponent <= kLargestFixedExponent) {
    return sign + FixedForm(rounded, decimalSeparator);
  }
  return sign + ScientificForm(rounded, decimalSeparator);
}

std::string DoublePwm(std::int32_t value) {
  const std::uint32_t doubled = static_cast<std::uint32_t>(value) * 2u;
  return std::to_string(ToSigned32(doubled));
}

std::string ModeText(std::int32_t mode, const TModeNames& modeNames) {
  if (mode < 0 || mode >= kModeCount) return kUnknownModeText;
  return modeNames[static_cast<std::size_t>(mode)];
}

TSlotGroup SlotGroupOf(int slot) {
  if (InRange(slot, kTemperatureSlot, kSensorCount) ||
      InRange(slot, kChannelTempSlot, kChannelCount)) {
    return TSlotGroup::Temperature;
  }
  if (InRange(slot, kChannelPwmSlot, kChannelCount)) return TSlotGroup::Pwm;
  if (InRange(slot, kChannelModeSlot, kChannelCount)) return TSlotGroup::Mode;
  // Sensor names, channel names and maxima; flow names, values, units and the alarm.
  if ((slot >= kSensorNameSlot && slot < kChannelTempSlot) ||
      (slot >= kFlowNameSlot && slot <= kAlarmSlot)) {
    return TSlotGroup::Unchanged;
  }
  return TSlotGroup::NotPolled;
}

std::string ConvertReceivedText(int slot, const std::string& received,
                                const TModeNames& modeNames, char decimalSeparator) {
  switch (SlotGroupOf(slot)) {
    case TSlotGroup::Temperature:
      return FormatTemperature(ParseRawInteger(received), decimalSeparator);
    case TSlotGroup::Pwm:
      return DoublePwm(ParseRawInteger(received));
    case TSlotGroup::Mode:
      return ModeText(ParseRawInteger(received), modeNames);
    case TSlotGroup::Unchanged:
    case TSlotGroup::NotPolled:
      break;
  }
  return received;
}

}  // namespace vantorel
