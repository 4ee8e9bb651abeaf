#include "vfd/screen_wait.h"

#include <algorithm>
#include <chrono>

namespace vantorel {

using std::chrono::microseconds;
using std::chrono::milliseconds;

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
    const microseconds left = WaitRemainder(start, length, clock());
    if (left <= microseconds::zero() || stopRequested()) return count;
    if (count > 0 && outdated && outdated()) return count;
    sleep(SleepStepMs(left, kWaitSleepMs));
    ++count;
  }
}

}  // namespace vantorel
