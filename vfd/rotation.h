// What the display worker does between its library calls: the order of one pass's
// texts, the choice of the next item, the length of the wait, the splash steps and
// the status texts. The Win32 worker only calls the library, sleeps and posts texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "core/status_mailbox.h"
#include "vfd/screen_texts.h"

namespace vantorel {

// The worker sleeps in steps of at most this length, so a stop request ends its wait
// within one step. Waits are measured against a clock, not by counting sleeps: a
// sleep lasts longer than asked where the system clock ticks every 15.6 ms (Windows),
// and counted sleeps would add up those overshoots.
constexpr int kWaitSleepMs = 50;
constexpr std::int64_t kMsPerDelayUnit = 100;
// The wait after a pass when the display is not usable or the link has no contact:
// one second, whatever DisplayDelay says.
constexpr std::int64_t kRetryWaitMs = 1000;

// A monotonic clock with a fine resolution, and a sleep of the given milliseconds.
using TWaitClock = std::function<std::chrono::microseconds()>;
using TSleeper = std::function<void(int milliseconds)>;

constexpr char kPreparingText[] = "Preparing";
constexpr char kCannotWriteToVfd[] = "Cannot write to VFD";
constexpr char kNoContactStatus[] = "No contact with T-Balancer";

// Three blanks, the credit line, two blanks: 48 characters.
constexpr char kSplashLine1[] = "   mCubed T-Balancer interface by Brevikmorlan  ";
constexpr char kSplashIndent[] = "   ";
constexpr int kSplashSleepMs = 30;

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

// How long the wait after a pass lasts, in ms: DisplayDelay × 100 ms when the display
// is usable and the link has contact (64-bit, so the largest delay cannot wrap),
// but at least one sleep, so that a delay of 0 or below cannot make the worker spin;
// kRetryWaitMs otherwise.
std::int64_t WaitLengthMs(bool vfdUsable, bool connected, std::int32_t displayDelay);

// The wait itself, from the clock's time at its start until its length has passed by
// the clock, in sleeps of at most kWaitSleepMs. `contact` is the pass's verdict on the
// link (TDisplayRotation::Contact); DisplayDelay is read again before every sleep, so
// a change made during the wait counts at once. The stop request is looked at before
// every sleep. After every sleep `outdated` (when given) is asked whether the screen
// is still true, and the wait ends when it is not: an alarm or a lost link does not
// wait out a long delay. The first sleep is always made, so that a screen outdated
// again and again cannot make the worker spin. A clock that goes back behind the
// wait's start starts the wait over from then, so that a backward jump adds at most
// what had passed; a forward jump ends it. Returns the number of sleeps made.
std::int64_t RunWait(bool vfdUsable, bool contact, const TSharedState& state,
                     const TWaitClock& clock, const TSleeper& sleep,
                     const std::function<bool()>& stopRequested,
                     const std::function<bool()>& outdated = {});

// Paces a run of equal steps against the clock: step n ends n × stepMs after the
// pacer was made, however much longer than asked each sleep lasts, so the overshoots
// do not add up. When the run has fallen behind by more than a whole step (a call
// that blocked), it goes on from the present instead of rushing to catch up; when
// the clock goes back behind the step's start, the step starts over from then.
class TStepPacer {
 public:
  TStepPacer(TWaitClock clock, TSleeper sleep, int stepMs);
  // Sleeps until the end of the next step.
  void SleepToNextStep();

 private:
  TWaitClock clock_;
  TSleeper sleep_;
  std::chrono::microseconds step_;
  std::chrono::microseconds stepEnd_;
};

// The splash scroll: step k shows the pieces of both lines at position k with count
// k + 16, one step per character of line 1. Line 2's piece is empty once k passes
// its end.
std::vector<TScreenLines> SplashSteps(const std::string& splashLine1,
                                      const std::string& splashLine2);

// Three blanks followed by the home-page address.
std::string MakeSplashLine2(const std::string& homePage);

// The two status-bar panels after a pass; empty texts clear a panel.
struct TStatusTexts {
  std::string Panel0;  // the T-Balancer link
  std::string Panel1;  // the display
};
TStatusTexts PassStatusTexts(bool vfdUsable, bool connected);

// What the pass showed of the alarm, for the tray icon: no contact when the pass
// found none (the same reading as the status texts'), else the alarm whose override
// the rotation laid, with its lower line cut to the display's columns, or none.
TAlarmReport PassAlarmReport(bool connected, const TDisplayRotation& rotation);

}  // namespace vantorel
