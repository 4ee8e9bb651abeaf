#include "core/shared_state.h"

#include <utility>

namespace vantorel {

TSharedState SharedState;

std::uint64_t TItemValues::Step(const TPasses& passes, std::uint64_t atMs) {
  const std::uint64_t took = atMs > passes.LastStepAtMs ? atMs - passes.LastStepAtMs : 0;
  return took < kLongestRequestMs ? took : kLongestRequestMs;
}

void TItemValues::NoteStep(std::uint64_t atMs) {
  if (!passes_.Running) return;
  passes_.RunningMs += Step(passes_, atMs);
  if (atMs > passes_.LastStepAtMs) passes_.LastStepAtMs = atMs;
}

std::uint64_t TItemValues::Lifetime(std::uint64_t nowMs) const {
  // A value read in one pass is read again in the next, after a gap; one that the
  // next pass did not reach (a time-out before its place) in the one after that.
  std::uint64_t span = passes_.LastMs + passes_.BeforeLastMs + 2 * kPassGapMs;
  if (passes_.Running) span += passes_.RunningMs + Step(passes_, nowMs);
  return span > kValueLifetimeMs ? span : kValueLifetimeMs;
}

bool TItemValues::Current(const TSlot& slot, std::uint64_t nowMs) const {
  return slot.Answered &&
         (nowMs < slot.AnsweredAtMs || nowMs - slot.AnsweredAtMs <= Lifetime(nowMs));
}

void TItemValues::Write(int slot, std::string text, std::uint64_t answeredAtMs) {
  // Swap under the lock, free the old text outside it.
  std::lock_guard<std::mutex> guard(lock_);
  TSlot& target = SlotAt(slot);
  target.Text.swap(text);
  target.Answered = true;
  target.AnsweredAtMs = answeredAtMs;
  NoteStep(answeredAtMs);
}

void TItemValues::NotAnswered(int slot, std::uint64_t atMs) {
  std::lock_guard<std::mutex> guard(lock_);
  SlotAt(slot).Answered = false;
  NoteStep(atMs);
}

void TItemValues::WriteNoData(int slot, std::string text) {
  std::lock_guard<std::mutex> guard(lock_);
  SlotAt(slot).NoData.swap(text);
}

void TItemValues::PassBegins(std::uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  passes_.Running = true;
  passes_.RunningMs = 0;
  passes_.LastStepAtMs = nowMs;
}

void TItemValues::PassEnds(std::uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!passes_.Running) return;
  NoteStep(nowMs);
  passes_.BeforeLastMs = passes_.LastMs;
  passes_.LastMs = passes_.RunningMs;
  passes_.Running = false;
}

void TItemValues::ForgetAnswers() {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& slot : slots_) slot.Answered = false;
  passes_ = TPasses{};
}

std::uint64_t TItemValues::LifetimeAt(std::uint64_t nowMs) const {
  std::lock_guard<std::mutex> guard(lock_);
  return Lifetime(nowMs);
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
  passes_ = TPasses{};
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
