// What the poll remembers from pass to pass about items that let their request time
// out, and the order in which a pass asks the items.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "tbalancer/item_table.h"

namespace vantorel {

// The silent items and the order of a pass's requests. A request that times out ends
// its pass: waiting out every request would hold the user-interface thread for
// minutes, and a late answer could be taken for the answer to a later request. So an
// item that stopped answering is asked after all the others, where it costs the pass
// one time-out at its end instead of hiding every item behind it; with several such
// items, each pass begins them with the one asked least recently, so that with k of
// them each is asked at least every k passes. One that answers again is stored at
// once and asked in its table place from the next pass on.
class TSilentItems {
 public:
  // The slots that have a name, in the order a pass asks them: first the items that
  // answer, the alarm before all others (the pass's contact rests on it) and the
  // rest in table order; then the known-silent ones, the one asked least recently
  // first (table order among those never asked).
  std::vector<int> RequestOrder(const TItemNames& names) const;
  bool Contains(int slot) const;
  // The item answered (with data or a refusal): asked in its table place again.
  void Answered(int slot);
  // The item let its request time out: asked after the answering items from the next
  // pass on, behind the silent items asked before it.
  void TimedOut(int slot);
  void Clear();

 private:
  void NoteAsked(int slot);

  std::bitset<kSlotCount> silent_;
  // The number of the slot's latest request among all requests recorded here; 0
  // for one never asked.
  std::array<std::uint64_t, kSlotCount> lastAsked_{};
  std::uint64_t requests_ = 0;
};

// The course of one pass with a conversation, request by request. A time-out ends
// the pass; the requests it records also keep the silent items up to date.
class TPassRecord {
 public:
  explicit TPassRecord(TSilentItems& silent) : silent_(silent) {}

  // The server answered the item's request: with data, or with a refusal.
  void Answered(int slot, bool data);
  // The item's request timed out; the pass asks nothing more.
  void TimedOut(int slot);

  // The pass had contact with the server: it answered the alarm item with data in
  // this pass. Whatever other items are silent, that is what tells the display that
  // the server reports the hardware's state now; an alarm slot that was not read
  // cannot tell whether the hardware is well.
  bool Contact() const { return alarmAnswered_; }

 private:
  TSilentItems& silent_;
  bool alarmAnswered_ = false;
};

}  // namespace vantorel
