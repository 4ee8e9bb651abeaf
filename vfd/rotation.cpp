#include "vfd/rotation.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vantorel {

std::optional<int> NextSelectedItem(int current, const TSharedState& state) {
  std::optional<int> first;
  for (int item = 0; item < kDisplayItemCount; ++item) {
    if (!state.DisplayItem[static_cast<std::size_t>(item)].load()) continue;
    if (item > current) return item;
    if (!first) first = item;
  }
  return first;
}

TScreenOverride OverrideToShow(const TSharedState& state, std::uint64_t nowMs) {
  TScreenOverride shown;
  shown.NoContact = !HasContact(state, nowMs);
  if (shown.NoContact) return shown;
  std::optional<std::string> code = AlarmToShow(state, nowMs);
  shown.Alarm = code.has_value();
  if (code) shown.AlarmCode = std::move(*code);
  return shown;
}

void TDisplayRotation::PrepareTexts(const TSharedState& state, std::uint64_t nowMs) {
  TShownSlots slots;
  if (BuildItemLines(currentItem_, state, nowMs, lines_, &slots)) {
    linesOverride_ = {};
    linesSlots_ = slots;
  }
  if (const std::optional<int> next = NextSelectedItem(currentItem_, state)) {
    currentItem_ = *next;
  } else {
    ApplyNothingSelected(lines_);
    linesOverride_ = {};
    linesSlots_.Clear();
  }
  shownAlarmCode_ = ApplyAlarmOverride(state, nowMs, lines_);
  if (shownAlarmCode_) {
    linesOverride_ = {false, true, *shownAlarmCode_};
    linesSlots_.Clear();
  }
}

void TDisplayRotation::FinishTexts(bool vfdUsable, const TSharedState& state, std::uint64_t nowMs) {
  contact_ = HasContact(state, nowMs);
  ApplyNoContactOverride(vfdUsable, contact_, lines_);
  if (vfdUsable && !contact_) {
    linesOverride_ = {true, false, std::string()};
    linesSlots_.Clear();
  }
}

bool TDisplayRotation::Outdated(const TSharedState& state, std::uint64_t nowMs) const {
  if (OverrideToShow(state, nowMs) != linesOverride_) return true;
  return std::any_of(linesSlots_.begin(), linesSlots_.end(), [&](const TShownSlot& shown) {
    return shown.Current && !state.ItemValues.CurrentAt(shown.Slot, nowMs);
  });
}

}  // namespace vantorel
