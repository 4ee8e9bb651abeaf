// What the poll remembers from pass to pass about items that let their request time
// out, and how a pass that opened a conversation decides whether it had contact. An
// item that stopped answering is asked after all the others, so it costs each pass
// one time-out at its end instead of hiding every item behind it, the alarm included.
#pragma once

#include <bitset>
#include <vector>

#include "tbalancer/item_table.h"

namespace vantorel {

class TSilentItems {
 public:
  // The slots that have a name, in the order a pass asks them: ascending, with the
  // known-silent ones after all the others (ascending among themselves).
  std::vector<int> RequestOrder(const TItemNames& names) const;
  bool Contains(int slot) const;
  // The item answered (with data or a refusal): asked in its table place again.
  void Answered(int slot);
  // The item let its request time out: asked last from the next pass on.
  void TimedOut(int slot);
  void Clear();

 private:
  std::bitset<kSlotCount> silent_;
};

// The course of one pass with a conversation, request by request. A time-out ends
// the pass; the requests it records also keep the silent items up to date.
class TPassRecord {
 public:
  explicit TPassRecord(TSilentItems& silent) : silent_(silent) {}

  // The server answered the item's request, with data or a refusal.
  void Answered(int slot);
  // The item's request timed out; the pass asks nothing more.
  void TimedOut(int slot);

  // Whether the pass had contact with the server. `alarmReadBefore`: the previous
  // pass had contact, so the alarm slot holds an answer read on the link as it
  // stands. Contact needs an answer in this pass, no time-out of an item that was
  // answering until now (the server may have stopped answering altogether), and an
  // alarm slot that holds the server's own answer: an alarm slot never read would
  // show as a hardware error.
  bool Contact(bool alarmReadBefore) const;

 private:
  TSilentItems& silent_;
  int answered_ = 0;
  bool alarmAnswered_ = false;
  bool newSilence_ = false;
};

}  // namespace vantorel
