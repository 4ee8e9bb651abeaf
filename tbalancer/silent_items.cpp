/*
 * Keeps, from pass to pass, which slots are silent and a running number for each slot's latest
 * request, and builds the asking order from both. TPassRecord forwards the outcomes of one pass,
 * so the next RequestOrder already reflects them.
 */
#include "tbalancer/silent_items.h"

#include <algorithm>

namespace vantorel {

std::vector<int> TSilentItems::RequestOrder(const TItemNames& names) const {
  std::vector<int> order;
  // Kept sorted by lastAsked_ as slots are inserted: silent slots 2, 5 and 7 last asked as
  // requests 9, 4 and 6 come out as 5, 7, 2.
  std::vector<int> silent;
  const bool alarmFirst = !names[kAlarmSlot].empty() && !Contains(kAlarmSlot);
  if (alarmFirst) order.push_back(kAlarmSlot);
  const auto askedBefore = [this](int a, int b) { return lastAsked_[a] < lastAsked_[b]; };
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (names[slot].empty() || (alarmFirst && slot == kAlarmSlot)) continue;
    if (!Contains(slot)) {
      order.push_back(slot);
      continue;
    }
    // Behind those asked as recently or earlier: the ones never asked (0) keep their
    // table order among themselves.
    silent.insert(std::upper_bound(silent.begin(), silent.end(), slot, askedBefore), slot);
  }
  order.insert(order.end(), silent.begin(), silent.end());
  return order;
}

bool TSilentItems::Contains(int slot) const { return silent_.test(slot); }

// Counts up before storing, so the first request gets 1 and 0 stays free for never asked.
void TSilentItems::NoteAsked(int slot) { lastAsked_[slot] = ++requests_; }

void TSilentItems::Answered(int slot) {
  NoteAsked(slot);
  silent_.reset(slot);
}

void TSilentItems::TimedOut(int slot) {
  NoteAsked(slot);
  silent_.set(slot);
}

void TSilentItems::Clear() {
  silent_.reset();
  lastAsked_.fill(0);
  requests_ = 0;
}

void TPassRecord::Answered(int slot, bool data) {
  if (slot == kAlarmSlot && data) alarmAnswered_ = true;
  silent_.Answered(slot);
}

void TPassRecord::TimedOut(int slot) { silent_.TimedOut(slot); }

}  // namespace vantorel
