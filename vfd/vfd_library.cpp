#include "vfd/vfd_library.h"

namespace vantorel {

TVfdLibrary VfdLibrary;

void TVfdLibrary::Bind(const TVfdFunctions& functions) {
  std::lock_guard<std::timed_mutex> guard(lock_);
  functions_ = functions;
  closed_ = false;
}

// Each worker call looks at the gate before it waits for it (so that a shutdown
// waiting for the gate is not overtaken by the worker's next call) and once more
// when it holds it.
bool TVfdLibrary::Init() {
  if (closed_) return false;
  std::lock_guard<std::timed_mutex> guard(lock_);
  if (closed_ || !functions_.Init) return false;
  return functions_.Init(kVfdDisplayType, kVfdReserved) != 0;
}

bool TVfdLibrary::IsInited() {
  if (closed_) return false;
  std::lock_guard<std::timed_mutex> guard(lock_);
  if (closed_ || !functions_.IsInited) return false;
  return functions_.IsInited() != 0;
}

bool TVfdLibrary::SetText(const std::string& upper, const std::string& lower) {
  if (closed_) return false;
  std::lock_guard<std::timed_mutex> guard(lock_);
  if (closed_ || !functions_.SetText) return false;
  return functions_.SetText(upper.c_str(), lower.c_str()) != 0;
}

void TVfdLibrary::Uninit() {
  if (closed_) return;
  std::lock_guard<std::timed_mutex> guard(lock_);
  if (closed_ || !functions_.Uninit) return;
  functions_.Uninit();
}

bool TVfdLibrary::ShutdownBlank(std::chrono::milliseconds wait) {
  // Shuts the worker out for good, then waits for a call of its in progress.
  closed_ = true;
  std::unique_lock<std::timed_mutex> guard(lock_, wait);
  if (!guard.owns_lock()) return false;
  if (functions_.SetText) functions_.SetText("", "");
  return true;
}

bool TVfdLibrary::ShutdownRelease(std::chrono::milliseconds wait) {
  closed_ = true;
  std::unique_lock<std::timed_mutex> guard(lock_, wait);
  if (!guard.owns_lock()) return false;
  if (functions_.Uninit) functions_.Uninit();
  return true;
}

bool TVfdLibrary::Closed() const { return closed_; }

void TVfdLibrary::Reopen() { closed_ = false; }

}  // namespace vantorel
