// One poll pass over the process's DDE link, and the close of the link at shutdown.
#include "tbalancer/poll.h"

#include <windows.h>

#include <string>

#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/number_text.h"
#include "tbalancer/poll_pass.h"

namespace vantorel {
namespace {

// Room for any separator text of the regional settings, with its zero.
constexpr int kSeparatorCapacity = 8;

// Read at every pass, so that a change of the regional settings shows at the next.
char UserDecimalSeparator() {
  char text[kSeparatorCapacity] = {};
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, kSeparatorCapacity);
  return DecimalSeparatorOf(length > 0 ? std::string_view(text) : std::string_view());
}

// Requests every named slot in ascending order and stores its converted value
// before the next request. Once a request has timed out, the server is taken as not
// answering for the rest of the pass: waiting out every request would hold the
// user-interface thread for minutes, and a late answer could be taken for the answer
// to a later request. The remaining slots get the values of no data.
void RequestAllItems(TDdeLink& link, char separator) {
  bool answering = true;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string& item = SharedState.ItemNames[slot];
    if (item.empty()) continue;
    TReceived received;
    if (answering && link.CheckConversation()) {
      received = link.Request(item);
      answering = !received.timedOut;
    }
    SharedState.ItemValues.Write(
        slot, ConvertReceivedText(slot, received.text, SharedState.ModeNames, separator));
  }
}

}  // namespace

void PollTBalancer() {
  TDdeLink& link = DdeLink();
  link.Reset(kTBalancerService, kTBalancerTopic);
  if (!link.Open()) {
    SharedState.Connected = false;
    return;
  }
  SharedState.Connected = true;
  RequestAllItems(link, UserDecimalSeparator());
  // The conversation stays open until the next pass or the shutdown.
}

void CloseTBalancerLink() { DdeLink().Disconnect(); }

}  // namespace vantorel
