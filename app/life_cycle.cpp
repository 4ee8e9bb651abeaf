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
  program_.StartPoll(slept_);
  slept_ = false;
  state_ = TState::Returning;
  TryStartDisplay();
}

void TLifeCycle::RetryTick() {
  if (state_ == TState::Returning) TryStartDisplay();
}

void TLifeCycle::TryStartDisplay() {
  // One worker at a time, and none while the take-down may still reach the library.
  if (!program_.DisplayStopped()) {
    program_.SetRetry(true);
    return;
  }
  program_.SetRetry(false);
  program_.StartDisplay();
  state_ = TState::Up;
}

}  // namespace vantorel
