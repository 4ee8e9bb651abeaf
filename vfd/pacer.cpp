#include "vfd/pacer.h"

#include <utility>

namespace vantorel {

using std::chrono::microseconds;
using std::chrono::milliseconds;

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
  for (microseconds left = WaitRemainder(stepStart, step_, now); left > microseconds::zero();
       left = WaitRemainder(stepStart, step_, clock_())) {
    sleep_(SleepStepMs(left, longest));
  }
  stepEnd_ = stepStart + step_;
}

}  // namespace vantorel
