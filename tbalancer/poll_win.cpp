// The poll's entries and the program's hold on the DDE instance: thin calls into the
// process's link (tbalancer/dde_link_win.h), which keeps all their state.
#include "tbalancer/poll.h"

#include <utility>

#include "tbalancer/dde_link_win.h"

namespace vantorel {

TDdeInstance::TDdeInstance() : owner_(DdeLink().MakeInstance()) {}

TDdeInstance::~TDdeInstance() {
  if (owner_) DdeLink().EndInstance();
}

bool TDdeInstance::Valid() const { return owner_ && DdeLink().InstanceId() != 0; }

void PollTBalancer() { DdeLink().Poll(); }

bool PollPassRunning() { return DdeLink().PassRunning(); }

bool DdeExchangeRunning() { return DdeLink().ExchangeRunning(); }

void SetDdeExchangeEndedHandler(std::function<void()> handler) {
  DdeLink().SetExchangeEndedHandler(std::move(handler));
}

void SetPassEndQuestion(TPassEndQuestion question) { DdeLink().SetPassEndQuestion(question); }

void CloseTBalancerLink() { DdeLink().Close(); }

void CloseTBalancerLinkSoon() { DdeLink().CloseSoon(); }

}  // namespace vantorel
