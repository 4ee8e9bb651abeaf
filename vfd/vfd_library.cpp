#include "vfd/vfd_library.h"

#include <system_error>
#include <thread>

namespace vantorel {

TVfdLibrary VfdLibrary;

std::vector<std::string> VfdExportNames(const std::string& name, int argumentBytes) {
  const std::string bytes = std::to_string(argumentBytes);
  return {name, "_" + name + "@" + bytes, name + "@" + bytes, "_" + name};
}

std::chrono::milliseconds TVfdLibrary::SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

TVfdLibrary::TTurn::TTurn(TVfdLibrary& library) : library_(library) {
  // Looked at before the wait too, so that a shutdown waiting for the gate is not
  // overtaken by the worker's next call.
  if (library_.closed_) return;
  TTell tell;
  {
    std::unique_lock<std::mutex> guard(library_.lock_);
    library_.callEnded_.wait(guard, [this] { return !library_.inCall_; });
    if (library_.closed_) return;
    tell = library_.BeginCall();
  }
  taken_ = true;
  tell();
}

TVfdLibrary::TTurn::TTurn(TVfdLibrary& library, std::chrono::milliseconds wait)
    : library_(library) {
  // Shuts the worker out for good, then waits for a call of its in progress.
  library_.closed_ = true;
  TTell tell;
  {
    std::unique_lock<std::mutex> guard(library_.lock_);
    if (!library_.callEnded_.wait_for(guard, wait, [this] { return !library_.inCall_; })) return;
    tell = library_.BeginCall();
  }
  taken_ = true;
  tell();
}

TVfdLibrary::TTurn::~TTurn() {
  if (!taken_) return;
  TTell tell;
  {
    std::lock_guard<std::mutex> guard(library_.lock_);
    tell = library_.EndCall();
  }
  library_.callEnded_.notify_all();
  tell();
}

TVfdLibrary::TTell TVfdLibrary::BeginCall() {
  inCall_ = true;
  callBegan_ = clock_();
  if (!tellAtStart_) return {};
  tellAtStart_ = false;
  return tell_;
}

TVfdLibrary::TTell TVfdLibrary::EndCall() {
  inCall_ = false;
  if (!tellAtEnd_) return {};
  tellAtEnd_ = false;
  return tell_;
}

TVfdLibrary::TCallLook TVfdLibrary::LookAtCall(TLook look) {
  std::lock_guard<std::mutex> guard(lock_);
  // A look asks anew what the gate is to tell.
  tellAtStart_ = false;
  tellAtEnd_ = false;
  if (!inCall_) {
    if (look == TLook::AfterActivity) return {false, kStuckCallTime};
    tellAtStart_ = true;
    return {};
  }
  const std::chrono::milliseconds running = clock_() - callBegan_;
  if (running >= kStuckCallTime) {
    tellAtEnd_ = true;
    return {true, std::nullopt};
  }
  return {false, kStuckCallTime - running};
}

void TVfdLibrary::SetCallWatch(TCallWatch tell, void* context) {
  std::lock_guard<std::mutex> guard(lock_);
  tell_ = {tell, context};
}

void TVfdLibrary::SetClock(TCallClock clock) {
  std::lock_guard<std::mutex> guard(lock_);
  clock_ = clock ? clock : &SteadyNow;
}

void TVfdLibrary::Bind(const TVfdFunctions& functions) {
  std::unique_lock<std::mutex> guard(lock_);
  callEnded_.wait(guard, [this] { return !inCall_; });
  functions_ = functions;
  closed_ = false;
}

bool TVfdLibrary::Init() {
  const TTurn turn(*this);
  if (!turn || !functions_.Init) return false;
  return VfdCallInit(functions_.Init, kVfdDisplayType, kVfdReserved) != 0;
}

bool TVfdLibrary::IsInited() {
  const TTurn turn(*this);
  if (!turn || !functions_.IsInited) return false;
  return functions_.IsInited() != 0;
}

bool TVfdLibrary::SetText(const std::string& upper, const std::string& lower) {
  const TTurn turn(*this);
  if (!turn || !functions_.SetText) return false;
  return VfdCallSetText(functions_.SetText, upper.c_str(), lower.c_str()) != 0;
}

void TVfdLibrary::Uninit() {
  const TTurn turn(*this);
  if (!turn || !functions_.Uninit) return;
  functions_.Uninit();
}

bool TVfdLibrary::ShutdownBlank(std::chrono::milliseconds wait) {
  const TTurn turn(*this, wait);
  if (!turn) return false;
  if (functions_.SetText) VfdCallSetText(functions_.SetText, "", "");
  return true;
}

bool TVfdLibrary::ShutdownRelease(std::chrono::milliseconds wait) {
  const TTurn turn(*this, wait);
  if (!turn) return false;
  if (functions_.Uninit) functions_.Uninit();
  return true;
}

bool TVfdLibrary::Closed() const { return closed_; }

void TVfdLibrary::Reopen() { closed_ = false; }

bool TVfdLibrary::TakeDown(std::chrono::milliseconds wait) {
  // The last helper still waits for the gate or hangs in the library: a second one
  // would only queue up behind it.
  if (TakeDownRunning()) return false;
  auto state = std::make_shared<TTakeDownState>();
  takeDown_ = state;
  const auto takeDown = [this, state, wait] {
    if (ShutdownBlank(wait)) ShutdownRelease(wait);
    // From here on only the shared state is touched: the caller may have gone on
    // and the library object may be going away.
    std::lock_guard<std::mutex> guard(state->lock);
    state->running = false;
    state->ended.notify_all();
  };
  try {
    std::thread(takeDown).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the calls run here, without the bound, as the only way
    // to blank and release the display at all.
    takeDown();
  }
  std::unique_lock<std::mutex> guard(state->lock);
  return state->ended.wait_for(guard, wait, [&state] { return !state->running; });
}

bool TVfdLibrary::TakeDownRunning() const {
  if (!takeDown_) return false;
  std::lock_guard<std::mutex> guard(takeDown_->lock);
  return takeDown_->running;
}

}  // namespace vantorel
