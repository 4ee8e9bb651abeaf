#include "app/life_cycle.h"

namespace vantorel {

void TLifeCycle::Hold(TDownReason reason) {
  holds_ |= Bit(reason);
  switch (state_) {
    case TState::Up:
      // The order of the shutdown: the link first, then the worker and the display.
      program_.StopPoll();
      program_.StopDisplay();
      break;
    case TState::Returning:
      // Worker and display are down still; only the poll had come back.
      program_.SetRetry(false);
      program_.StopPoll();
      break;
    case TState::Down:
      // Nothing is taken down twice.
      return;
  }
  state_ = TState::Down;
}

void TLifeCycle::Release(TDownReason reason) {
  if (!Held(reason)) return;
  holds_ &= ~Bit(reason);
  if (reason == TDownReason::Sleep) slept_ = true;
  if (holds_ != 0) return;
  // A pass under way now (Windows' DDEML delivers the notice inside its request)
  // began before the return: its end does not count.
  state_ = TState::Returning;
  passBegun_ = false;
  passEnded_ = false;
  program_.StartPoll(slept_);
  slept_ = false;
}

void TLifeCycle::RetryTick() {
  if (state_ == TState::Returning) TryStartDisplay();
}

void TLifeCycle::PassBegins() {
  if (state_ == TState::Returning) passBegun_ = true;
}

void TLifeCycle::PassEnds() {
  if (state_ != TState::Returning || !passBegun_ || passEnded_) return;
  passEnded_ = true;
  TryStartDisplay();
}

void TLifeCycle::TryStartDisplay() {
  // The display waits for the values of the return (no retry needed: the pass's end
  // tries).
  if (!passEnded_) return;
  // One worker at a time, and none while the take-down may still reach the library.
  if (!program_.DisplayStopped()) {
    program_.SetRetry(true);
    return;
  }
  program_.SetRetry(false);
  if (!program_.StartDisplay()) {
    // No thread to be had (the system short of memory or handles): the display stays
    // dark, and it is tried again every second for as long as the program is up.
    program_.SetRetry(true);
    return;
  }
  state_ = TState::Up;
}

}  // namespace vantorel
