// The poll of the T-Balancer software over DDE: the process's DDE instance, one poll
// pass, and the close of the link at shutdown. Each is a thin entry to the process's
// link (TTBalancerLink, tbalancer/dde_link_win.h), which keeps their state.
// User-interface thread only.
#pragma once

#include <functional>

namespace vantorel {

// The process's DDE instance: made before the main window is created and released
// when the program ends. One exists at a time; a second one stays invalid. The poll
// may renew the instance underneath (TTBalancerLink::Reset).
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

// One pass: opens the conversation and requests every named item, the alarm item
// first, storing each converted value with the time it came (see RequestItems). A
// request that times out ends the pass, so a pass costs at most one time-out (10 s);
// the items that let theirs time out are asked last, in turns (TSilentItems). A slot
// whose request got no answer is not current from then on; what a pass did not ask
// keeps its value and its time, and the display shows it while it is current: at
// most 15 s old, or the time of the last two passes and of the running one plus two
// gaps between passes, whichever is longer (TItemValues), and the slot's no-data
// text after that. The first pass after the link was closed forgets what the
// passes before read (ForgetAnswers): nothing from before a sleep or a close that was
// called off. Connected tells whether the server answered the alarm item in this pass;
// it is set as soon as that request is over, and false for a pass that opened no
// conversation or failed in any other way (out of memory). Called while a pass runs
// (from inside a request), it does nothing.
void PollTBalancer();

// True while a pass runs: a timer tick delivered inside one of its requests does
// nothing.
bool PollPassRunning();

// True while a DDE exchange of the link runs: a pass, or the close of the link's
// disconnect. Windows dispatches the thread's messages inside each of them; a window
// opened from there would hold the exchange until it closed.
bool DdeExchangeRunning();
// Called each time the last exchange under way has ended (null: nothing is called).
void SetDdeExchangeEndedHandler(std::function<void()> handler);

// Asked after each DDE call of a pass (null: never): true when something that the user
// asked for inside the call waits for the exchange to end. The pass then asks nothing
// more, as for a close, so that it runs when that call has returned instead of after
// every request left; the next pass comes with the poll timer. Connected stays as the
// alarm's request left it, in this pass or the one before: a pass that the user cut
// short learnt nothing about the contact.
using TPassEndQuestion = bool (*)();
void SetPassEndQuestion(TPassEndQuestion question);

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
