// Any bytes as the answers of the 55 requests of a poll pass, through the conversion
// of each slot's group into the stored values, and from there into the two lines of
// every display item, of "Nothing selected" and of both overrides, and through a
// round of the worker's rotation. Rules held:
//   - the same input gives the same values and lines;
//   - the alarm override shows exactly when the stored alarm code is not the one
//     byte "0", and the no-contact override exactly when the display is usable and
//     the link is down;
//   - a temperature, PWM or mode text is the one its received number makes, by the
//     second reading and formatting of fuzz/reference.h; other slots keep the text;
//   - each item's lines are its slots' texts in their places;
//   - nothing reads outside its input: each answer lies in a heap block of exactly
//     its size, with no terminator, for AddressSanitizer to guard.
//
// The input: four header bytes, then one record per named slot (5 to 59, in order).
//   byte 0       the regional settings' decimal separator (0: none named)
//   bytes 1..3   bits 0..19: the display items selected; bit 20: Connected;
//                bit 21: the display can be written
//   record       a length n and n bytes of answer; n = 255 starts a long answer: a
//                16-bit size s (low byte first), a byte p and p & 127 bytes of
//                pattern; the answer is s bytes, 65536 more when p >= 128, of the
//                pattern repeated ('9' when it is empty), so that answers at and
//                beyond the 64 KiB bound cost the fuzzer a few bytes.
// Bytes missing at the end read as zero: no more answers, nothing selected.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference.h"
#include "tbalancer/item_table.h"
#include "tbalancer/number_text.h"
#include "tbalancer/poll_pass.h"
#include "vfd/rotation.h"
#include "vfd/screen_texts.h"

namespace {

using namespace vantorel;

constexpr int kFirstNamedSlot = 5;
constexpr int kLastNamedSlot = 59;
constexpr std::uint32_t kConnectedBit = 1u << 20;
// Every answer of the pass is stored and read at this tick: all of them current.
constexpr std::uint64_t kAnsweredAtMs = 1000;
constexpr std::uint32_t kVfdUsableBit = 1u << 21;
constexpr std::uint8_t kLongAnswer = 255;
constexpr std::uint8_t kBeyondBoundFlag = 0x80;
constexpr std::uint8_t kPatternLengthMask = 0x7F;
constexpr std::size_t kBoundStep = 65536;
// Enough passes for the rotation to visit every selected item and come round again.
constexpr int kRotationPasses = kDisplayItemCount + 2;

class TInputReader {
 public:
  TInputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  // Up to count bytes, fewer when the input ends.
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    const std::size_t taken = count < size_ - at_ ? count : size_ - at_;
    std::vector<std::uint8_t> bytes(data_ + at_, data_ + at_ + taken);
    at_ += taken;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// An answer as the DDE library hands it over: a block of exactly its size.
struct TAnswer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};

TAnswer BlockOf(const std::vector<std::uint8_t>& content) {
  TAnswer answer{std::make_unique<std::uint8_t[]>(content.size()), content.size()};
  if (!content.empty()) std::memcpy(answer.bytes.get(), content.data(), content.size());
  return answer;
}

TAnswer ReadAnswer(TInputReader& input) {
  const std::uint8_t length = input.Byte();
  if (length != kLongAnswer) return BlockOf(input.Bytes(length));
  std::size_t size = input.Byte();
  size |= static_cast<std::size_t>(input.Byte()) << 8;
  const std::uint8_t pattern = input.Byte();
  if ((pattern & kBeyondBoundFlag) != 0) size += kBoundStep;
  std::vector<std::uint8_t> unit = input.Bytes(pattern & kPatternLengthMask);
  if (unit.empty()) unit.push_back('9');
  // Doubling copies: a byte-by-byte loop would spend the run in coverage callbacks.
  std::vector<std::uint8_t> content = unit;
  while (content.size() < size) content.insert(content.end(), content.begin(), content.end());
  content.resize(size);
  return BlockOf(content);
}

struct TPassInput {
  char separator = '.';
  std::uint32_t bits = 0;
  std::array<TAnswer, kSlotCount> answers;  // slots without a name stay empty
};

TPassInput ReadPassInput(const std::uint8_t* data, std::size_t size) {
  TInputReader input(data, size);
  TPassInput pass;
  const char separator = static_cast<char>(input.Byte());
  pass.separator = DecimalSeparatorOf(std::string_view(&separator, 1));
  for (int shift = 0; shift < 24; shift += 8) pass.bits |= std::uint32_t{input.Byte()} << shift;
  for (int slot = kFirstNamedSlot; slot <= kLastNamedSlot; ++slot) {
    pass.answers[static_cast<std::size_t>(slot)] = ReadAnswer(input);
  }
  return pass;
}

bool Selected(std::uint32_t bits, int item) { return (bits >> item & 1u) != 0; }

// ---------------------------------------------------------------------------
// What each value and line must be, made here from the slot layout and the rules.

bool InGroup(int slot, int first, int count) { return slot >= first && slot < first + count; }

std::string ExpectedReceived(const TAnswer& answer) {
  const std::size_t kept = answer.size < kMaxReceivedBytes ? answer.size : kMaxReceivedBytes;
  const std::string text(reinterpret_cast<const char*>(answer.bytes.get()), kept);
  return text.substr(0, text.find('\0'));
}

// The slot numbers are written out from the slot layout on purpose, not taken from
// tbalancer/item_table.h, so that a wrong constant there shows here.
std::string ExpectedValue(int slot, const std::string& received, const TModeNames& modes,
                          char separator) {
  const auto number = [&received] { return fuzz::ReferenceInteger(received).value_or(0); };
  if (InGroup(slot, 5, 14) || InGroup(slot, 41, 4)) {
    return fuzz::ReferenceTemperature(number(), separator);
  }
  if (InGroup(slot, 45, 4)) return fuzz::ReferencePwm(number());
  if (InGroup(slot, 56, 4)) {
    const std::int32_t mode = number();
    return mode >= 0 && mode < kModeCount ? modes[static_cast<std::size_t>(mode)] : "???";
  }
  return received;
}

const std::string kDegree = std::string(" ") + '\xB0' + 'C';
const std::string kSixteenBlanks(16, ' ');

// Inserting before column p (from 1) keeps the first p - 1 characters in front.
std::string Inserted(const std::string& into, const std::string& text, std::size_t column) {
  return into.substr(0, column - 1) + text + into.substr(column - 1);
}

TScreenLines ExpectedItemLines(int item, const std::array<std::string, kSlotCount>& v) {
  const auto at = [&v](int slot) { return v[static_cast<std::size_t>(slot)]; };
  if (item < 14) return {at(19 + item), at(5 + item) + kDegree};
  if (item < 18) {
    const int c = item - 14;
    return {Inserted(at(33 + c) + kSixteenBlanks, at(56 + c), 14),
            Inserted(at(45 + c) + "%" + kSixteenBlanks, at(41 + c) + kDegree, 10)};
  }
  const int f = item - 18;
  return {at(49 + f), at(51 + f) + " " + at(53 + f)};
}

std::string ExpectedAlarmLine(const std::string& code) {
  static const std::array<std::pair<std::string, std::string>, 7> kKnown = {{
      {"1", "Restarting"},
      {"5", "Sensor assignmnt"},
      {"10", "Fan not rotating"},
      {"12", "Flow error"},
      {"18", "Overheating"},
      {"19", "Shutdown init'ed"},
      {"20", "Shutdown init'ed"},
  }};
  for (const auto& known : kKnown) {
    if (code == known.first) return known.second;
  }
  return "Unknown, #" + code;
}

bool IsNoAlarm(const std::string& code) { return code.size() == 1 && code[0] == '0'; }

bool SameLines(const TScreenLines& a, const TScreenLines& b) {
  return a.Line1 == b.Line1 && a.Line2 == b.Line2;
}

// ---------------------------------------------------------------------------
// One run: the pass, the lines, the rotation; every text made goes into the record.

void Record(std::vector<std::string>& record, const TScreenLines& lines) {
  record.push_back(lines.Line1);
  record.push_back(lines.Line2);
}

std::array<std::string, kSlotCount> StoreAnswers(const TPassInput& pass, const TModeNames& modes,
                                                 TSharedState& state) {
  std::array<std::string, kSlotCount> values;
  for (int slot = kFirstNamedSlot; slot <= kLastNamedSlot; ++slot) {
    const TAnswer& answer = pass.answers[static_cast<std::size_t>(slot)];
    const std::string received = ReceivedText(answer.bytes.get(), answer.size);
    FUZZ_CHECK(received == ExpectedReceived(answer),
               "a received text ends at its first zero byte and at the 64 KiB bound");
    std::string value = ConvertReceivedText(slot, received, modes, pass.separator);
    FUZZ_CHECK(value == ExpectedValue(slot, received, modes, pass.separator),
               "a slot's value is its received text converted by the slot's group");
    state.ItemValues.Write(slot, value, kAnsweredAtMs);
    values[static_cast<std::size_t>(slot)] = std::move(value);
  }
  return values;
}

void CheckItemsAndOverrides(const TPassInput& pass, const std::array<std::string, kSlotCount>& v,
                            TSharedState& state, std::vector<std::string>& record) {
  const TScreenLines previous{"earlier 1", "earlier 2"};
  for (int item = 0; item < kDisplayItemCount; ++item) {
    TScreenLines lines = previous;
    state.DisplayItem[static_cast<std::size_t>(item)] = true;
    BuildItemLines(item, state, kAnsweredAtMs, lines);
    FUZZ_CHECK(SameLines(lines, ExpectedItemLines(item, v)),
               "a selected item's lines are its slots' texts in their places");
    Record(record, lines);
    state.DisplayItem[static_cast<std::size_t>(item)] = false;
    lines = previous;
    BuildItemLines(item, state, kAnsweredAtMs, lines);
    FUZZ_CHECK(SameLines(lines, previous), "an item not selected leaves both lines alone");
  }

  const std::string& code = v[kAlarmSlot];
  TScreenLines lines = previous;
  ApplyAlarmOverride(state, kAnsweredAtMs, lines);
  const TScreenLines alarm{kHardwareError, ExpectedAlarmLine(code)};
  FUZZ_CHECK(SameLines(lines, IsNoAlarm(code) ? previous : alarm),
             "the alarm override shows exactly when the code is not the text 0");
  Record(record, lines);

  const bool connected = (pass.bits & kConnectedBit) != 0;
  state.Connected = connected;
  for (bool vfdUsable : {false, true}) {
    lines = previous;
    ApplyNoContactOverride(vfdUsable, HasContact(state, kAnsweredAtMs), lines);
    const TScreenLines noContact{kNoContactLine1, kNoContactLine2};
    FUZZ_CHECK(SameLines(lines, vfdUsable && !connected ? noContact : previous),
               "no contact shows exactly when the display is usable and the link down");
    Record(record, lines);
  }
}

// The worker's passes over the selection of the input, against a model of the order
// in which each pass lays its texts.
void CheckRotation(const TPassInput& pass, const std::array<std::string, kSlotCount>& v,
                   TSharedState& state, std::vector<std::string>& record) {
  bool anySelected = false;
  for (int item = 0; item < kDisplayItemCount; ++item) {
    state.DisplayItem[static_cast<std::size_t>(item)] = Selected(pass.bits, item);
    anySelected = anySelected || Selected(pass.bits, item);
  }
  const bool connected = (pass.bits & kConnectedBit) != 0;
  const bool vfdUsable = (pass.bits & kVfdUsableBit) != 0;
  const std::string& code = v[kAlarmSlot];

  TDisplayRotation rotation;
  TScreenLines model;
  for (int round = 0; round < kRotationPasses; ++round) {
    const int current = rotation.CurrentItem();
    rotation.PrepareTexts(state, kAnsweredAtMs);
    rotation.FinishTexts(vfdUsable, state, kAnsweredAtMs);

    if (Selected(pass.bits, current)) model = ExpectedItemLines(current, v);
    if (!anySelected) model = {kNothingSelected, ""};
    if (!IsNoAlarm(code)) model = {kHardwareError, ExpectedAlarmLine(code)};
    if (vfdUsable && !connected) model = {kNoContactLine1, kNoContactLine2};
    FUZZ_CHECK(SameLines(rotation.Lines(), model),
               "a pass shows no contact, else the alarm, else nothing selected, else its item");

    int next = current;
    for (int step = 1; step <= kDisplayItemCount && anySelected; ++step) {
      const int candidate = (current + step) % kDisplayItemCount;
      if (Selected(pass.bits, candidate)) {
        next = candidate;
        break;
      }
    }
    FUZZ_CHECK(rotation.CurrentItem() == next,
               "the next item is the next selected one, round the end to the lowest");
    Record(record, rotation.Lines());
  }
}

std::vector<std::string> RunOnce(const TPassInput& pass, const TModeNames& modes) {
  TSharedState state;
  std::vector<std::string> record;
  const std::array<std::string, kSlotCount> values = StoreAnswers(pass, modes, state);
  record.insert(record.end(), values.begin(), values.end());
  CheckItemsAndOverrides(pass, values, state, record);
  CheckRotation(pass, values, state, record);
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TModeNames modes = [] {
    TItemNames itemNames;
    TModeNames names;
    BuildItemTable(itemNames, names);
    return names;
  }();
  const TPassInput pass = ReadPassInput(data, size);
  FUZZ_CHECK(RunOnce(pass, modes) == RunOnce(pass, modes),
             "the same answers give the same values and lines");
  return 0;
}
