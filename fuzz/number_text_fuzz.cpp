// Any byte string as a number text: the program's reading must agree with a second
// reading written here, and the texts the poll makes from the value (temperature,
// PWM, mode) with the second formatting.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference.h"
#include "tbalancer/item_table.h"
#include "tbalancer/number_text.h"

namespace {

using namespace vantorel;

// The separators the regional settings give in practice, and one that is a digit,
// which must still land only where a separator belongs.
constexpr char kSeparators[] = {'.', ',', '7'};

void CheckValueTexts(std::int32_t value, const TModeNames& modeNames) {
  for (char separator : kSeparators) {
    FUZZ_CHECK(FormatTemperature(value, separator) == fuzz::ReferenceTemperature(value, separator),
               "the temperature text of a value is its half, rounded to three digits");
  }
  FUZZ_CHECK(DoublePwm(value) == fuzz::ReferencePwm(value),
             "the PWM text is twice the value, wrapping in 32 bits");
  const bool known = value >= 0 && value < kModeCount;
  FUZZ_CHECK(ModeText(value, modeNames) ==
                 (known ? modeNames[static_cast<std::size_t>(value)] : std::string("???")),
             "a mode number names its mode, any other number gives ???");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TModeNames modeNames = [] {
    TItemNames itemNames;
    TModeNames names;
    BuildItemTable(itemNames, names);
    return names;
  }();

  // A copy of exactly the input's length, with no terminator after it: a read past
  // its end is a heap overflow that AddressSanitizer reports.
  const auto bytes = std::make_unique<char[]>(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(data[i]);
  const std::string_view text(bytes.get(), size);

  const std::optional<std::int32_t> value = TryParseRawInteger(text);
  const std::optional<std::int32_t> expected = fuzz::ReferenceInteger(text);
  FUZZ_CHECK(value == expected, "the program's reading of a number text equals the second one");
  FUZZ_CHECK(ParseRawInteger(text) == expected.value_or(0),
             "a text that is not a number reads as 0");

  CheckValueTexts(ParseRawInteger(text), modeNames);
  return 0;
}
