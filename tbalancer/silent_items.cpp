#include "tbalancer/silent_items.h"

namespace vantorel {

std::vector<int> TSilentItems::RequestOrder(const TItemNames& names) const {
  std::vector<int> order;
  std::vector<int> last;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (names[slot].empty()) continue;
    (Contains(slot) ? last : order).push_back(slot);
  }
  order.insert(order.end(), last.begin(), last.end());
  return order;
}

bool TSilentItems::Contains(int slot) const { return silent_.test(slot); }

void TSilentItems::Answered(int slot) { silent_.reset(slot); }

void TSilentItems::TimedOut(int slot) { silent_.set(slot); }

void TSilentItems::Clear() { silent_.reset(); }

void TPassRecord::Answered(int slot) {
  ++answered_;
  if (slot == kAlarmSlot) alarmAnswered_ = true;
  silent_.Answered(slot);
}

void TPassRecord::TimedOut(int slot) {
  if (!silent_.Contains(slot)) newSilence_ = true;
  silent_.TimedOut(slot);
}

bool TPassRecord::Contact(bool alarmReadBefore) const {
  return answered_ > 0 && !newSilence_ && (alarmAnswered_ || alarmReadBefore);
}

}  // namespace vantorel
