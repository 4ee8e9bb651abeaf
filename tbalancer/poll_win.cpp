// Provisional: the DDE link comes with the poll. Until then no pass opens a link.
#include "tbalancer/poll.h"

#include "app/shared_state.h"

namespace vantorel {

TDdeInstance::TDdeInstance() = default;
TDdeInstance::~TDdeInstance() = default;
bool TDdeInstance::Valid() const { return false; }

void PollTBalancer() { SharedState.Connected = false; }

void CloseTBalancerLink() {}

}  // namespace vantorel
