#include "core/hand_over.h"

namespace vantorel {

void THandOverState::NotifyFailed() {
  std::lock_guard<std::mutex> guard(lock_);
  notified_ = false;
}

void THandOverState::Reopen() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = false;
  notified_ = false;
}

bool THandOverState::Closed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}

}  // namespace vantorel
