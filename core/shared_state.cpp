#include "core/shared_state.h"

#include <utility>

namespace vantorel {

TSharedState SharedState;

std::string TItemValues::Read(int slot) const {
  std::lock_guard<std::mutex> guard(lock_);
  return texts_.at(static_cast<std::size_t>(slot));
}

void TItemValues::Write(int slot, std::string text) {
  // Swap under the lock, free the old text outside it.
  std::lock_guard<std::mutex> guard(lock_);
  texts_.at(static_cast<std::size_t>(slot)).swap(text);
}

void TItemValues::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& text : texts_) text.clear();
}

void TSharedState::Reset() {
  Connected = false;
  ShowSplash = false;
  DisplayDelay = 0;
  for (auto& flag : DisplayItem) flag = false;
  for (auto& name : ItemNames) name.clear();
  ItemValues.Clear();
  for (auto& mode : ModeNames) mode.clear();
  WorkThread.reset();
}

}  // namespace vantorel
