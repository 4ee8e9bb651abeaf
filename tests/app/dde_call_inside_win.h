// The kinds of DDE call in which Windows' DDEML dispatches the thread's messages while
// it waits (Wine's does not), and the running of one of them with a case's input
// delivered inside the link's seam that stands for that dispatch.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

namespace vantorel::test {

// The kinds of DDE call, by the seam that stands for Windows' dispatch inside them.
enum class TSeam { Request, Connect, Disconnect };
struct TCall {
  const char* name;
  TSeam seam;
  bool closeOfTheLink;  // the disconnect of the link's close, outside a pass
};
constexpr TCall kCalls[] = {
    {"a request of a pass", TSeam::Request, false},
    {"the connect of a pass", TSeam::Connect, false},
    {"the disconnect that begins a pass", TSeam::Disconnect, false},
    {"the disconnect of the link's close", TSeam::Disconnect, true},
};

// The link's seams, empty again.
void ClearDdeSeams();

// Whether the input comes inside this request of the pass (`request` counts from 1).
using TRequestChoice = std::function<bool(const std::string& item, int request)>;

// What a run saw: the requests that the pass made, when the seam returned into the
// DDE call and when the pass (or the close) ended, by the performance counter.
struct TInsideRun {
  int requests = 0;
  LONGLONG left = 0;
  LONGLONG ended = 0;
};

// Runs the exchange of `call` on the main window `form` (a pass by the poll timer's
// tick, or the link's close) with `deliver` once inside its seam (a request: the first
// one `chosen` picks), `inside` true meanwhile. Each request takes `lateMs` more, as a
// late answer does. The seam cleared afterwards; a failure when it was not met.
TInsideRun RunInside(HWND form, const TCall& call, const TRequestChoice& chosen,
                     const std::function<void()>& deliver, std::atomic<bool>& inside,
                     DWORD lateMs = 0);

}  // namespace vantorel::test
