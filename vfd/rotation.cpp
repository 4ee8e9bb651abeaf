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

void TDisplayRotation::FinishTexts(bool vfdUsable, const TSharedState& state,
                                   std::uint64_t nowMs) {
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

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::int64_t kMicrosecondsPerMs = 1000;

// The next sleep toward an end `left` away: whole milliseconds, rounded up so that a
// wait never ends early, and at most `longest`.
int SleepStepMs(microseconds left, int longest) {
  const std::int64_t ms = (left.count() + kMicrosecondsPerMs - 1) / kMicrosecondsPerMs;
  return static_cast<int>(std::min<std::int64_t>(ms, longest));
}

// What is left at `now` of a wait of `length` that began at `start`. A remainder
// longer than the wait itself means that the clock went back (the performance
// counters of a multi-core XP machine's cores disagree, and the thread moved): the
// wait starts over from now instead of lasting as long as the jump. A jump forward
// ends the wait early, which does no harm.
microseconds Remainder(microseconds& start, microseconds length, microseconds now) {
  const microseconds left = start + length - now;
  if (left <= length) return left;
  start = now;
  return length;
}

}  // namespace

std::int64_t WaitLengthMs(bool vfdUsable, bool connected, std::int32_t displayDelay) {
  if (!vfdUsable || !connected) return kRetryWaitMs;
  return std::max<std::int64_t>(kMsPerDelayUnit * displayDelay, kWaitSleepMs);
}

std::int64_t RunWait(bool vfdUsable, bool contact, const TSharedState& state,
                     const TWaitClock& clock, const TSleeper& sleep,
                     const std::function<bool()>& stopRequested,
                     const std::function<bool()>& outdated) {
  microseconds start = clock();
  std::int64_t count = 0;
  for (;;) {
    const microseconds length =
        milliseconds(WaitLengthMs(vfdUsable, contact, state.DisplayDelay.load()));
    const microseconds left = Remainder(start, length, clock());
    if (left <= microseconds::zero() || stopRequested()) return count;
    if (count > 0 && outdated && outdated()) return count;
    sleep(SleepStepMs(left, kWaitSleepMs));
    ++count;
  }
}

TStepPacer::TStepPacer(TWaitClock clock, TSleeper sleep, int stepMs)
    : clock_(std::move(clock)),
      sleep_(std::move(sleep)),
      step_(milliseconds(stepMs)),
      stepEnd_(clock_()) {}

void TStepPacer::SleepToNextStep() {
  // The step begins where the last one ended, or now when that is more than a whole
  // step ago (a call blocked): no rush of steps to catch up.
  microseconds stepStart = stepEnd_;
  const microseconds now = clock_();
  if (now - stepStart > step_) stepStart = now;
  const int longest = static_cast<int>(std::chrono::duration_cast<milliseconds>(step_).count());
  for (microseconds left = Remainder(stepStart, step_, now); left > microseconds::zero();
       left = Remainder(stepStart, step_, clock_())) {
    sleep_(SleepStepMs(left, longest));
  }
  stepEnd_ = stepStart + step_;
}

std::vector<TScreenLines> SplashSteps(const std::string& splashLine1,
                                      const std::string& splashLine2) {
  std::vector<TScreenLines> steps;
  const int length = static_cast<int>(splashLine1.size());
  steps.reserve(splashLine1.size());
  for (int k = 0; k < length; ++k) {
    steps.push_back({CopyPiece(splashLine1, k, k + kVfdColumns),
                     CopyPiece(splashLine2, k, k + kVfdColumns)});
  }
  return steps;
}

std::string MakeSplashLine2(const std::string& homePage) {
  return kSplashIndent + homePage;
}

TStatusTexts PassStatusTexts(bool vfdUsable, bool connected) {
  return {connected ? std::string() : kNoContactStatus,
          vfdUsable ? std::string() : kCannotWriteToVfd};
}

TAlarmReport PassAlarmReport(bool connected, const TDisplayRotation& rotation) {
  if (!connected) return {TAlarmReport::TKind::NoContact, {}, {}};
  const std::optional<std::string>& code = rotation.ShownAlarmCode();
  if (!code) return {TAlarmReport::TKind::NoAlarm, {}, {}};
  return {TAlarmReport::TKind::Alarm, *code, CopyPiece(rotation.Lines().Line2, 1, kVfdColumns)};
}

}  // namespace vantorel
