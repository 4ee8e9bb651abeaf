// Actions put off while the thread is inside a call that dispatches its messages (a
// synchronous DDE exchange): each one kept once, and given back in the order asked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// What an action opens. Two asks with the same key while the first still waits are
// one: a double-click delivered twice, a button pressed again, the same error twice.
struct TDeferKey {
  int kind = 0;
  std::wstring detail;  // tells apart actions of one kind (a message box's text)

  bool operator==(const TDeferKey& other) const {
    return kind == other.kind && detail == other.detail;
  }
};

class TDeferredActions {
 public:
  using TAction = std::function<void()>;

  // Puts the action behind those that wait. False, and the action dropped, when one
  // with the same key waits already (the first one stands) or the action is empty.
  bool Add(TDeferKey key, TAction action);
  // Takes out the action that has waited longest; empty when none waits. Once taken,
  // its key may be asked for again.
  TAction TakeNext();
  // The key of the action that has waited longest; null when none waits.
  const TDeferKey* NextKey() const { return waiting_.empty() ? nullptr : &waiting_.front().first; }
  bool Empty() const { return waiting_.empty(); }
  std::size_t Count() const { return waiting_.size(); }
  bool Waits(const TDeferKey& key) const;
  void Clear() { waiting_.clear(); }

 private:
  std::vector<std::pair<TDeferKey, TAction>> waiting_;  // a few at most
};

}  // namespace vantorel
