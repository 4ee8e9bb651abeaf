// One poll pass over the process's DDE link, and the close of the link at shutdown.
#include "tbalancer/poll.h"

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/number_text.h"
#include "tbalancer/poll_pass.h"
#include "tbalancer/silent_items.h"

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

// A close of the link came while a pass ran (from inside one of its requests): it is
// carried out when the pass ends, not under the request that waits on the
// conversation.
bool closeAfterPass = false;

// What the passes learnt of the items that let their requests time out. A new DDE
// instance starts without it (see TDdeInstance).
TSilentItems silentItems;

// Requests the named slots, known-silent ones last, and stores each converted value
// before the next request. A request that times out ends the pass: waiting out every
// request would hold the user-interface thread for minutes, and a late answer could
// be taken for the answer to a later request. The item that timed out and those not
// yet asked keep what they held (the values of no data would show a false alarm and
// zero temperatures); from the next pass on, that item is asked after all the others,
// so that it costs one time-out at the end of each pass and every other item, the
// alarm included, is read every pass. A slot left unasked because the server ended
// the conversation keeps its value too: it holds what the server last said, never
// a no-data value that the server did not send.
bool RequestItems(TDdeLink& link, char separator, bool alarmReadBefore) {
  TPassRecord pass(silentItems);
  for (const int slot : silentItems.RequestOrder(SharedState.ItemNames)) {
    if (closeAfterPass || !link.CheckConversation()) break;
    const TReceived received = link.Request(SharedState.ItemNames[slot]);
    // No data because the conversation ended during the wait: no answer of the item's.
    if (!received.data && !link.CheckConversation()) break;
    if (received.timedOut) {
      pass.TimedOut(slot);
      break;
    }
    pass.Answered(slot);
    SharedState.ItemValues.Write(
        slot, ConvertReceivedText(slot, received.text, SharedState.ModeNames, separator));
  }
  return pass.Contact(alarmReadBefore);
}

// True when the pass had contact with the server (see TPassRecord::Contact). The
// conversation stays open until the next pass or the shutdown.
bool RunPass() {
  TDdeLink& link = DdeLink();
  link.Reset(kTBalancerService, kTBalancerTopic);
  // A close met while the reset ended the old conversation: no new one.
  if (closeAfterPass) return false;
  // A log-off query or a suspend notice during the connect: the fan controller's
  // software may have quit for it, and is not started again now.
  if (!link.Open([] { return !closeAfterPass; })) return false;
  // Connected stays as it is until the pass ends: the worker sees the values of this
  // pass beside the previous pass's verdict, which was taken on values the server sent.
  return RequestItems(link, UserDecimalSeparator(), SharedState.Connected.load());
}

bool passRunning = false;

// DDE exchanges under way (a pass, the close's disconnect), and who hears that the
// last one has ended.
int exchangesRunning = 0;
std::function<void()> exchangeEnded;

class TExchange {
 public:
  TExchange() { ++exchangesRunning; }
  TExchange(const TExchange&) = delete;
  TExchange& operator=(const TExchange&) = delete;
  ~TExchange() {
    if (--exchangesRunning == 0 && exchangeEnded) exchangeEnded();
  }
};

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

bool DdeExchangeRunning() { return exchangesRunning > 0; }

void SetDdeExchangeEndedHandler(std::function<void()> handler) {
  exchangeEnded = std::move(handler);
}

void ForgetSilentItems() { silentItems.Clear(); }

void PollTBalancer() {
  // On Windows, DDEML's synchronous request dispatches this thread's messages while
  // it waits, timer ticks among them: a pass begun there would take the conversation
  // away from the request that waits on it. Passes never overlap.
  if (passRunning) return;
  const TExchange exchange;
  const TRunningPass running;
  bool contact = false;
  try {
    contact = RunPass();
  } catch (const std::exception&) {
    // Out of memory, say: the pass failed like one without contact, and the next
    // pass tries again.
  }
  if (closeAfterPass) {
    // Cut short by the close: it learnt nothing that could stand for the whole pass.
    // A close met inside this disconnect finds nothing more to end, and leaves no mark
    // for the next pass.
    DdeLink().Disconnect();
    closeAfterPass = false;
    return;
  }
  SharedState.Connected = contact;  // once, at the end of the pass
}

void CloseTBalancerLink() {
  // Windows delivers sent messages (the log-off query, a suspend notice) while a
  // synchronous request waits; ending the conversation under that request frees
  // what DDEML still uses when the request returns (Wine's crashes there). The pass
  // asks nothing more and closes the link when it ends.
  if (passRunning) {
    closeAfterPass = true;
    return;
  }
  const TExchange exchange;
  DdeLink().Disconnect();
}

void CloseTBalancerLinkSoon() {
  if (passRunning) {
    closeAfterPass = true;
    return;
  }
  // A server that does not answer the terminate holds DdeDisconnect for its time-out
  // (10 s in Wine's DDEML): never inside the handler that Windows waits for. When it
  // runs, it is an exchange like any other: no window opens inside it.
  DdeLink().DisconnectSoon([] {
    const TExchange exchange;
    DdeLink().Disconnect();
  });
}

}  // namespace vantorel
