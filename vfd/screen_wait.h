// The wait after each pass, before the next screen: how long it lasts and how it
// sleeps, ends early on a stop or on a screen that no longer holds.
#pragma once

#include <cstdint>
#include <functional>

#include "core/shared_state.h"
#include "vfd/pacer.h"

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

}  // namespace vantorel
