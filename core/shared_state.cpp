#include "core/shared_state.h"

#include <utility>

namespace vantorel {

TSharedState SharedState;

bool TItemValues::Current(const TSlot& slot, std::uint64_t nowMs) {
  return slot.Answered &&
         (nowMs < slot.AnsweredAtMs || nowMs - slot.AnsweredAtMs <= kValueLifetimeMs);
}

void TItemValues::Write(int slot, std::string text, std::uint64_t answeredAtMs) {
  // Swap under the lock, free the old text outside it.
  std::lock_guard<std::mutex> guard(lock_);
  TSlot& target = SlotAt(slot);
  target.Text.swap(text);
  target.Answered = true;
  target.AnsweredAtMs = answeredAtMs;
}

void TItemValues::WriteNoData(int slot, std::string text) {
  std::lock_guard<std::mutex> guard(lock_);
  SlotAt(slot).NoData.swap(text);
}

bool TItemValues::CurrentAt(int slot, std::uint64_t nowMs) const {
  std::lock_guard<std::mutex> guard(lock_);
  return Current(SlotAt(slot), nowMs);
}

std::string TItemValues::ReadAt(int slot, std::uint64_t nowMs) const {
  std::lock_guard<std::mutex> guard(lock_);
  const TSlot& source = SlotAt(slot);
  return Current(source, nowMs) ? source.Text : source.NoData;
}

std::string TItemValues::Read(int slot) const {
  std::lock_guard<std::mutex> guard(lock_);
  return SlotAt(slot).Text;
}

void TItemValues::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& slot : slots_) slot = TSlot{};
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
