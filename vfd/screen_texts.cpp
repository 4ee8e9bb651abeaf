#include "vfd/screen_texts.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "tbalancer/item_table.h"

namespace vantorel {
namespace {

struct TAlarmEntry {
  const char* Code;
  const char* Text;
};

// Looked up in this order; the first equal code decides.
constexpr TAlarmEntry kAlarmTexts[] = {
    {"1", "Restarting"},        {"5", "Sensor assignmnt"}, {"10", "Fan not rotating"},
    {"12", "Flow error"},       {"18", "Overheating"},     {"19", "Shutdown init'ed"},
    {"20", "Shutdown init'ed"},
};

// The slot texts as the display may show them at one moment, and which were read.
class TValuesAt {
 public:
  TValuesAt(const TItemValues& values, std::uint64_t nowMs, TShownSlots* shown)
      : values_(values), nowMs_(nowMs), shown_(shown) {}
  std::string Read(int slot) const {
    if (!shown_) return values_.ReadAt(slot, nowMs_);
    // The poll may write the slot between the looks. Current before or after the
    // read counts as current, so that a value shown is always watched; at worst a
    // no-data text is watched too, which only ends a wait once more.
    const bool before = values_.CurrentAt(slot, nowMs_);
    std::string text = values_.ReadAt(slot, nowMs_);
    shown_->Add({slot, before || values_.CurrentAt(slot, nowMs_)});
    return text;
  }

 private:
  const TItemValues& values_;
  std::uint64_t nowMs_;
  TShownSlots* shown_;
};

TScreenLines SensorLines(int sensor, const TValuesAt& values) {
  return {values.Read(kSensorNameSlot + sensor),
          values.Read(kTemperatureSlot + sensor) + kDegreeUnit};
}

TScreenLines ChannelLines(int channel, const TValuesAt& values) {
  const std::string upper = values.Read(kChannelNameSlot + channel) + kFiller;
  const std::string lower =
      values.Read(kChannelPwmSlot + channel) + kPercentSign + kFiller;
  return {
      InsertText(upper, values.Read(kChannelModeSlot + channel), kChannelModeColumn),
      InsertText(lower, values.Read(kChannelTempSlot + channel) + kDegreeUnit,
                 kChannelTemperatureColumn)};
}

TScreenLines FlowLines(int meter, const TValuesAt& values) {
  std::string lower = values.Read(kFlowValueSlot + meter) + kFlowUnitSeparator;
  lower += values.Read(kFlowUnitSlot + meter);
  return {values.Read(kFlowNameSlot + meter), std::move(lower)};
}

}  // namespace

std::string InsertText(const std::string& into, const std::string& text, int position) {
  const std::size_t at =
      position <= 1 ? 0 : std::min(static_cast<std::size_t>(position - 1), into.size());
  std::string result = into;
  result.insert(at, text);
  return result;
}

std::string CopyPiece(const std::string& text, int position, int count) {
  if (count < 1) return {};
  if (position > 0 && static_cast<std::size_t>(position) > text.size()) return {};
  const std::size_t start = position <= 1 ? 0 : static_cast<std::size_t>(position - 1);
  return text.substr(start, static_cast<std::size_t>(count));
}

bool BuildItemLines(int item, const TSharedState& state, std::uint64_t nowMs, TScreenLines& lines,
                    TShownSlots* shown) {
  if (item < 0 || item >= kDisplayItemCount) return false;
  if (!state.DisplayItem[static_cast<std::size_t>(item)].load()) return false;
  if (shown) shown->Clear();
  const TValuesAt values(state.ItemValues, nowMs, shown);
  if (item < kFirstChannelDisplayItem) {
    lines = SensorLines(item, values);
  } else if (item < kFirstFlowDisplayItem) {
    lines = ChannelLines(item - kFirstChannelDisplayItem, values);
  } else {
    lines = FlowLines(item - kFirstFlowDisplayItem, values);
  }
  return true;
}

void ApplyNothingSelected(TScreenLines& lines) {
  lines = {kNothingSelected, std::string()};
}

std::string AlarmText(const std::string& code) {
  for (const TAlarmEntry& entry : kAlarmTexts) {
    if (code == entry.Code) return entry.Text;
  }
  return kUnknownAlarmPrefix + code;
}

bool HasContact(const TSharedState& state, std::uint64_t nowMs) {
  return state.Connected.load() && state.ItemValues.CurrentAt(kAlarmSlot, nowMs);
}

std::optional<std::string> AlarmToShow(const TSharedState& state, std::uint64_t nowMs) {
  if (!state.ItemValues.CurrentAt(kAlarmSlot, nowMs)) return std::nullopt;
  std::string code = state.ItemValues.Read(kAlarmSlot);
  if (code == kNoAlarmCode) return std::nullopt;
  return code;
}

std::optional<std::string> ApplyAlarmOverride(const TSharedState& state, std::uint64_t nowMs,
                                              TScreenLines& lines) {
  std::optional<std::string> code = AlarmToShow(state, nowMs);
  if (code) lines = {kHardwareError, AlarmText(*code)};
  return code;
}

void ApplyNoContactOverride(bool vfdUsable, bool contact, TScreenLines& lines) {
  if (!vfdUsable || contact) return;
  lines = {kNoContactLine1, kNoContactLine2};
}

}  // namespace vantorel
