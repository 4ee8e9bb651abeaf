#include "core/display_mirror.h"

#include <utility>

namespace vantorel {

bool TDisplayMirror::Post(TMirroredDisplay shown) {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return false;
  latest_ = std::move(shown);
  const bool notify = !notified_;
  notified_ = true;
  return notify;
}

void TDisplayMirror::NotifyFailed() {
  std::lock_guard<std::mutex> guard(lock_);
  notified_ = false;
}

TMirroredDisplay TDisplayMirror::Take() {
  std::lock_guard<std::mutex> guard(lock_);
  notified_ = false;
  return latest_;
}

bool TDisplayMirror::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  latest_ = {};
  const bool notify = !notified_;
  notified_ = true;
  return notify;
}

void TDisplayMirror::Reopen() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = false;
}

}  // namespace vantorel
