// The input that Windows' DDEML dispatches while a synchronous exchange waits. Its wait
// is a message loop of its own: it takes each message from the queue, offers it to the
// thread's WH_MSGFILTER hook with the code MSGF_DDEMGR and dispatches it unless the hook
// handled it. So the dialog keys reach no form's IsDialogMessage there, and a button-down
// on a title bar, a system key or a right-click starts one of Windows' own modal loops
// (move or size, the system menu, a context menu) nested inside the exchange, which
// cannot return before the user lets go. This filter gives the dialog keys to their form
// as the program's own loops do, and holds back the input that would start such a loop,
// with all the input behind it, until the exchange is over: then the held messages go
// back into the queue in the order they came, once (through Deferral). Wine's DDEML
// dispatches nothing while it waits; the tests offer messages through CallMsgFilter.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

namespace vantorel {

class TDdeInputFilter {
 public:
  TDdeInputFilter() = default;
  TDdeInputFilter(const TDdeInputFilter&) = delete;
  TDdeInputFilter& operator=(const TDdeInputFilter&) = delete;
  ~TDdeInputFilter() { Remove(); }

  // Hooks the calling thread's message filter (one filter per thread). False when
  // Windows refused; the program then runs without it, and DDEML's wait dispatches
  // the input unfiltered.
  bool Install();
  // Unhooks and forgets what is held.
  void Remove();
  bool Installed() const { return hook_ != nullptr; }

  // One message that DDEML's wait took from the queue: true when the filter handled it
  // (gave it to its form, or holds it), false for DDEML to dispatch it.
  bool Filter(MSG& message);
  std::size_t HeldCount() const { return held_.size(); }

 private:
  static LRESULT CALLBACK HookProcedure(int code, WPARAM wParam, LPARAM lParam);
  void Hold(const MSG& message);
  void GiveBack();

  HHOOK hook_ = nullptr;
  std::vector<MSG> held_;  // in the order they came
};

// Clicks on `window` open something outside the program (a web page through the
// shell, which may run DDE conversations of its own): inside a DDE exchange they wait,
// like the input that starts a modal loop.
void HoldClicksDuringDdeCalls(HWND window);

}  // namespace vantorel
