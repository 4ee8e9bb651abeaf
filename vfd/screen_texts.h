// The two lines the VFD shows for a display item, for "Nothing selected" and for the
// alarm and no-contact overrides. Texts are byte strings in Windows-1252; values
// received from the T-Balancer go into them byte for byte. Nothing here cuts or pads
// a line to the display's sixteen columns: the library shows the first sixteen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/shared_state.h"

namespace vantorel {

// The display's width: each of its two lines shows this many characters.
constexpr int kVfdColumns = 16;

struct TScreenLines {
  std::string Line1;  // upper line
  std::string Line2;  // lower line
};

// " °C" in Windows-1252: blank, degree sign B0, capital C. Escaped so that the
// source file's own encoding never matters; split so "\xB0C" is not one escape.
constexpr char kDegreeUnit[] =
    "\x20\xB0"
    "C";
// Sixteen blanks: keeps a channel's columns in place whatever the values' lengths.
constexpr char kFiller[] = "                ";
constexpr char kPercentSign[] = "%";
constexpr char kFlowUnitSeparator[] = " ";

constexpr char kNothingSelected[] = "Nothing selected";
constexpr char kHardwareError[] = "Hardware error:";
constexpr char kNoContactLine1[] = "No contact";
constexpr char kNoContactLine2[] = "with T-Balancer";
constexpr char kUnknownAlarmPrefix[] = "Unknown, #";
// The alarm code the T-Balancer sends while nothing is wrong.
constexpr char kNoAlarmCode[] = "0";

// Display items 0..13 are sensors, 14..17 fan channels, 18..19 flow meters.
constexpr int kFirstChannelDisplayItem = 14;
constexpr int kFirstFlowDisplayItem = 18;

// Columns (from 1) at which a channel's mode and temperature start.
constexpr int kChannelModeColumn = 14;
constexpr int kChannelTemperatureColumn = 10;

// Inserts text into a copy of into before character position (from 1). Nothing is
// overwritten; a position below 1 counts as 1, one beyond the end appends.
std::string InsertText(const std::string& into, const std::string& text, int position);

// The piece of text at position (from 1) with count characters: empty when position
// is past the end or count < 1; a position below 1 counts as 1, count unchanged.
std::string CopyPiece(const std::string& text, int position, int count);

// A slot whose text a screen shows, and whether it held a current value when read.
struct TShownSlot {
  int Slot = 0;
  bool Current = false;
};
// The slots of one screen: at most a channel's four (name, mode, power, temperature).
class TShownSlots {
 public:
  static constexpr int kMost = 4;
  void Add(TShownSlot slot) {
    if (count_ < kMost) slots_[static_cast<std::size_t>(count_++)] = slot;
  }
  void Clear() { count_ = 0; }
  const TShownSlot* begin() const { return slots_.data(); }
  const TShownSlot* end() const { return slots_.data() + count_; }

 private:
  std::array<TShownSlot, kMost> slots_{};
  int count_ = 0;
};

// Replaces both lines with the item's texts when the item is selected, and returns
// true; otherwise (or for a number outside 0..19) leaves both untouched. Each slot
// gives its value while it is current at `nowMs` (the poll's millisecond tick), else
// its no-data text: the display never vouches for a value that the server no longer
// gives. `shown`, when given, gets the slots read.
bool BuildItemLines(int item, const TSharedState& state, std::uint64_t nowMs, TScreenLines& lines,
                    TShownSlots* shown = nullptr);

void ApplyNothingSelected(TScreenLines& lines);

// The lower line for an alarm code, compared byte for byte, never as a number.
std::string AlarmText(const std::string& code);

// The link has contact at `nowMs`: the latest pass had it (Connected) and the alarm
// code is current. A code that is not current is no contact, never an empty code:
// the server no longer says how the hardware is (it hangs, or the poll stopped).
bool HasContact(const TSharedState& state, std::uint64_t nowMs);

// The alarm code that a pass at `nowMs` shows: the current code when it is not
// exactly "0". A code that is not current raises nothing: that is no contact.
std::optional<std::string> AlarmToShow(const TSharedState& state, std::uint64_t nowMs);

// "Hardware error:" over the alarm's text for AlarmToShow's code. Returns the code it
// laid over the lines; nothing when it laid none.
std::optional<std::string> ApplyAlarmOverride(const TSharedState& state, std::uint64_t nowMs,
                                              TScreenLines& lines);

// "No contact" over "with T-Balancer" when the display can be written and the link
// has no contact (HasContact), looked at once.
void ApplyNoContactOverride(bool vfdUsable, bool contact, TScreenLines& lines);

}  // namespace vantorel
