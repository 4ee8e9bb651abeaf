// Windows, menus and boxes asked for while the thread is inside a call that dispatches
// its messages are opened once that call has returned. On Windows a synchronous DDE
// exchange (a request, a connect, a disconnect) runs a message loop of its own while it
// waits: a modal loop begun from there would hold the exchange until its window closed,
// and with it the poll. So such an action waits and runs from the message loop a few
// milliseconds after the call: once, however often it was asked meanwhile, in the order
// asked. When no such call runs it runs at once: nothing is there for it to hold.
#pragma once

#include <windows.h>

#include <functional>

#include "vcl/deferred_actions.h"

namespace vantorel {

// The kinds that the class library itself puts off; a program numbers its own from
// kDeferProgramKinds on.
enum : int {
  kDeferMessageBox = 1,  // the application's error box (its text tells boxes apart)
  kDeferTrayRestore,     // the tray icon's restore (a double-click)
  kDeferTrayMenu,        // the tray icon's popup menu
  kDeferHeldInput,       // the input that the DDE input filter held back
  kDeferSystemMenu,      // the system menu that the taskbar asks a form for
  kDeferProgramKinds = 16,
};

class TDeferral {
 public:
  // Whether a call that dispatches messages runs now; unset, none ever does.
  void SetBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
  // The window that is sent `message` (posted) to run what waited; its handler calls
  // RunNext.
  void Attach(HWND window, UINT message);
  // Forgets the window, the question and whatever waits (the window goes away).
  void Detach();

  // Runs the action now, or keeps it until the call has returned (see above); an ask
  // whose key waits already is dropped. True when it ran now.
  bool Run(const TDeferKey& key, std::function<void()> action);
  // The call has returned: what waits is sent for.
  void CallEnded();
  // The message's handler: runs the action that has waited longest, unless a call
  // runs again. The message for the next one goes out first, so that a modal window
  // among them holds none of the others up.
  void RunNext();
  // For an action that posts messages (the held input given back): the message for the
  // next action goes behind them, so that they come first.
  void SendForAgain();

  bool Busy() const { return busy_ && busy_(); }
  bool Waiting() const { return !waiting_.Empty(); }
  bool Waits(const TDeferKey& key) const { return waiting_.Waits(key); }

 private:
  void SendFor();

  TDeferredActions waiting_;
  std::function<bool()> busy_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  bool sent_ = false;  // a message is in the queue
};

// The thread's deferral (the user-interface thread's).
extern TDeferral Deferral;

}  // namespace vantorel
