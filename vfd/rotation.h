// The rotation: the item each pass shows, its texts under the alarm and no-contact
// overrides, and whether a written screen still holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/shared_state.h"
#include "vfd/screen_texts.h"

namespace vantorel {

// The lowest selected item above current, else the lowest selected one; nullopt when
// no item is selected. Each flag is read once, so one call gives one consistent
// answer while the user-interface thread flips flags.
std::optional<int> NextSelectedItem(int current, const TSharedState& state);

// What a pass lays over the item's texts: "No contact", the alarm of a code, or
// neither.
struct TScreenOverride {
  bool NoContact = false;
  bool Alarm = false;     // only without no contact
  std::string AlarmCode;  // the alarm's
  bool operator==(const TScreenOverride& other) const {
    return NoContact == other.NoContact && Alarm == other.Alarm && AlarmCode == other.AlarmCode;
  }
  bool operator!=(const TScreenOverride& other) const { return !(*this == other); }
};

// The override that a pass at `nowMs` lays on a display that takes its texts.
TScreenOverride OverrideToShow(const TSharedState& state, std::uint64_t nowMs);

// The worker's texts and current item across passes. A pass is:
//   PrepareTexts, then find whether the display is usable, then FinishTexts, then
//   write Lines() when usable. `nowMs` is the tick by which the poll dates the values
//   (GetTickCount64 on Windows), read where the step runs.
class TDisplayRotation {
 public:
  // Builds the current item's texts from the values current at `nowMs`, moves on to
  // the next selected item (or shows "Nothing selected" and stays), then lays the
  // alarm override over them.
  void PrepareTexts(const TSharedState& state, std::uint64_t nowMs);
  // Decides whether the link has contact (HasContact) and lays the no-contact
  // override over the texts when it has none and the display is usable.
  void FinishTexts(bool vfdUsable, const TSharedState& state, std::uint64_t nowMs);

  const TScreenLines& Lines() const { return lines_; }
  // The alarm code whose override this pass laid over the texts; nothing when none.
  const std::optional<std::string>& ShownAlarmCode() const { return shownAlarmCode_; }
  // The item whose texts the next pass builds.
  int CurrentItem() const { return currentItem_; }
  // The link's contact as the last FinishTexts found it: the status text and the
  // wait follow the same verdict as the texts.
  bool Contact() const { return contact_; }
  // The lines, written to a display that took them, are no longer true at `nowMs`: a
  // pass now would lay another override than the one they show (or none), or a value
  // that they showed as current no longer is.
  bool Outdated(const TSharedState& state, std::uint64_t nowMs) const;

 private:
  TScreenLines lines_;
  std::optional<std::string> shownAlarmCode_;
  // What the lines show, kept with them: the override that made them, and the item's
  // slots when an item's texts did. Texts that a pass leaves as they are (its item
  // unselected since) keep what they showed.
  TScreenOverride linesOverride_;
  TShownSlots linesSlots_;
  int currentItem_ = 0;
  bool contact_ = false;
};

}  // namespace vantorel
