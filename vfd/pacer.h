// Sleeping against a clock: the clock and sleeper types, the splash's step pacer, and
// the two reckonings that the wait between screens (screen_wait.h) shares with it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vantorel {

// A monotonic clock with a fine resolution, and a sleep of the given milliseconds.
using TWaitClock = std::function<std::chrono::microseconds()>;
using TSleeper = std::function<void(int milliseconds)>;

constexpr std::int64_t kMicrosecondsPerMs = 1000;

// The next sleep toward an end `left` away: whole milliseconds, rounded up so that a
// wait never ends early, and at most `longest`.
inline int SleepStepMs(std::chrono::microseconds left, int longest) {
  const std::int64_t ms = (left.count() + kMicrosecondsPerMs - 1) / kMicrosecondsPerMs;
  return static_cast<int>(std::min<std::int64_t>(ms, longest));
}

// What is left at `now` of a wait of `length` that began at `start`. A remainder
// longer than the wait itself means that the clock went back (the performance
// counters of a multi-core XP machine's cores disagree, and the thread moved): the
// wait starts over from now instead of lasting as long as the jump. A jump forward
// ends the wait early, which does no harm.
inline std::chrono::microseconds WaitRemainder(std::chrono::microseconds& start,
                                               std::chrono::microseconds length,
                                               std::chrono::microseconds now) {
  const std::chrono::microseconds left = start + length - now;
  if (left <= length) return left;
  start = now;
  return length;
}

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

}  // namespace vantorel
