// The poll of the T-Balancer software over DDE: the process's DDE instance, one poll
// pass, and the close of the link at shutdown. User-interface thread only.
#pragma once

#include <functional>

namespace vantorel {

// The process's DDE instance: made before the main window is created and released
// when the program ends. One exists at a time; a second one stays invalid. The poll
// may renew the instance underneath (see the DDE link).
class TDdeInstance {
 public:
  TDdeInstance();
  TDdeInstance(const TDdeInstance&) = delete;
  TDdeInstance& operator=(const TDdeInstance&) = delete;
  ~TDdeInstance();
  bool Valid() const;

 private:
  bool owner_ = false;  // this object made the process's instance
};

// One pass: opens the conversation, requests every named item, stores the converted
// values in ItemValues and, when it ends, sets Connected. A request that times out
// ends the pass; that slot and the ones not yet asked keep their values, and the item
// is asked after all the others from the next pass on, until it answers again. The
// pass has contact when the server answered, no item that was answering timed out and
// the alarm slot holds the server's answer (see TPassRecord). A pass that fails in any
// other way (out of memory) ends without contact. Called while a pass runs (from
// inside a request), it does nothing.
void PollTBalancer();

// Forgets which items were silent; every item is asked in its table place again. A
// new DDE instance starts so.
void ForgetSilentItems();

// True while a pass runs: a timer tick delivered inside one of its requests does
// nothing.
bool PollPassRunning();

// True while a DDE exchange of the link runs: a pass, or the close of the link's
// disconnect. Windows dispatches the thread's messages inside each of them; a window
// opened from there would hold the exchange until it closed.
bool DdeExchangeRunning();
// Called each time the last exchange under way has ended (null: nothing is called).
void SetDdeExchangeEndedHandler(std::function<void()> handler);

// Ends the conversation with the T-Balancer software, if there is one. Called from
// inside a DDE wait of a running pass (a request, a connect, a disconnect, the start
// command's wait), it ends the pass after that wait instead, and the conversation when
// the pass ends; Connected then keeps its value.
void CloseTBalancerLink();
// The same, for a handler that Windows waits for (the log-off query, a suspend
// notice): it never waits on the server itself. Outside a pass the conversation ends
// from the message loop, right after the handler has returned; inside a disconnect
// that is under way there is nothing left to end.
void CloseTBalancerLinkSoon();

}  // namespace vantorel
