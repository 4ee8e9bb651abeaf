// One poll pass over the process's DDE link, and the close of the link at shutdown.
#include "tbalancer/poll.h"

#include <windows.h>

#include <exception>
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
// before the next request. False when a request timed out: the server is then taken
// as not answering, and the pass ends there. Waiting out every request would hold
// the user-interface thread for minutes, a late answer could be taken for the answer
// to a later request, and storing the values of no data would show a false alarm
// and zero temperatures; the slot that timed out and those not yet asked keep what
// they held, as when no conversation opens at all.
bool RequestAllItems(TDdeLink& link, char separator) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::string& item = SharedState.ItemNames[slot];
    if (item.empty()) continue;
    TReceived received;
    if (link.CheckConversation()) {
      received = link.Request(item);
      if (received.timedOut) return false;
    }
    SharedState.ItemValues.Write(
        slot, ConvertReceivedText(slot, received.text, SharedState.ModeNames, separator));
  }
  return true;
}

// True when the pass had contact with the server to its end. The conversation stays
// open until the next pass or the shutdown.
bool RunPass() {
  TDdeLink& link = DdeLink();
  link.Reset(kTBalancerService, kTBalancerTopic);
  if (!link.Open()) return false;
  SharedState.Connected = true;  // before the first request
  return RequestAllItems(link, UserDecimalSeparator());
}

bool passRunning = false;

// Marks a pass as running for its whole life, however it ends.
class TRunningPass {
 public:
  TRunningPass() { passRunning = true; }
  TRunningPass(const TRunningPass&) = delete;
  TRunningPass& operator=(const TRunningPass&) = delete;
  ~TRunningPass() { passRunning = false; }
};

}  // namespace

bool PollPassRunning() { return passRunning; }

void PollTBalancer() {
  // On Windows, DDEML's synchronous request dispatches this thread's messages while
  // it waits, timer ticks among them: a pass begun there would take the conversation
  // away from the request that waits on it. Passes never overlap.
  if (passRunning) return;
  const TRunningPass running;
  bool contact = false;
  try {
    contact = RunPass();
  } catch (const std::exception&) {
    // Out of memory, say: the pass failed like one without contact, and the next
    // pass tries again.
  }
  if (!contact) SharedState.Connected = false;
}

void CloseTBalancerLink() { DdeLink().Disconnect(); }

}  // namespace vantorel
