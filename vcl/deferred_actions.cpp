#include "vcl/deferred_actions.h"

#include <algorithm>

namespace vantorel {

bool TDeferredActions::Add(TDeferKey key, TAction action) {
  if (!action || Waits(key)) return false;
  waiting_.emplace_back(std::move(key), std::move(action));
  return true;
}

TDeferredActions::TAction TDeferredActions::TakeNext() {
  if (waiting_.empty()) return {};
  TAction next = std::move(waiting_.front().second);
  waiting_.erase(waiting_.begin());
  return next;
}

bool TDeferredActions::Waits(const TDeferKey& key) const {
  return std::any_of(waiting_.begin(), waiting_.end(),
                     [&](const auto& waiting) { return waiting.first == key; });
}

}  // namespace vantorel
