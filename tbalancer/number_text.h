// The number texts of the T-Balancer link: how a text becomes a 32-bit signed number
// (written once, for the received values and the settings file alike), and the
// display texts that a poll pass makes from the received temperature, PWM and mode
// values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tbalancer/item_table.h"

namespace vantorel {

// Accepted: leading blanks (character 32 only), then either a decimal number with an
// optional sign whose value fits in an int32_t, or hex digits behind "$", "x", "X",
// "0x" or "0X", at most 32 bits of them, taken as two's complement. Nothing may
// follow. nullopt for any other text (the settings file then uses the key's default).
std::optional<std::int32_t> TryParseRawInteger(std::string_view text);

// The value of TryParseRawInteger, or 0 when the text is not accepted.
std::int32_t ParseRawInteger(std::string_view text);

// The temperature text of a raw reading: half the raw value as a single-precision
// value, rounded to at most three significant digits; "45.5", "101.0", "1.23E3".
std::string FormatTemperature(std::int32_t raw, char decimalSeparator);

// Twice the value, wrapping in 32-bit two's complement, in decimal.
std::string DoublePwm(std::int32_t value);

// The mode name of a fan channel, or "???" for a number outside the table.
std::string ModeText(std::int32_t mode, const TModeNames& modeNames);

// How a poll pass turns the received text of a slot into its stored value.
enum class TSlotGroup { NotPolled, Temperature, Pwm, Mode, Unchanged };

TSlotGroup SlotGroupOf(int slot);

// The stored value of a slot made from its received text (the empty text when the
// request gave no data). Unconverted slots keep the text byte for byte.
std::string ConvertReceivedText(int slot, const std::string& received,
                                const TModeNames& modeNames, char decimalSeparator);

}  // namespace vantorel
