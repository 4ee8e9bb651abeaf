// The display worker: the thread that rotates the selected display items on the VFD.
#pragma once

#include <cstddef>
#include <memory>

#include "vcl/thread_win.h"

namespace vantorel {

class TDisplayRotation;

// The splash greets the user once per run, when the program starts (and the settings
// ask for it); a worker started again (after a resume, a cancelled log-off or a failed
// save) goes straight to "Preparing" and its passes.
enum class TWorkerStart { First, Again };

// The worker's stack reservation, an eighth of the program's 2 MB default. With the
// stand-in display library the worker touches about 24 KB of it; the vendor's
// library may go deeper (opening the device through the system's device and HID
// calls), which is not ours to know, so 256 KB leaves ten times that. Unused
// reservation costs address space only.
constexpr std::size_t kWorkerStackReserveBytes = 256 * 1024;

class TWorkThread : public TThread {
 public:
  // Creates the worker, running at once unless createSuspended. Null when no thread
  // could be created. The worker owns itself: keep a weak reference.
  static std::shared_ptr<TWorkThread> Create(bool createSuspended,
                                             TWorkerStart start = TWorkerStart::First);

 protected:
  // Opens the display, shows the splash (the first worker only) and "Preparing",
  // then runs passes until a stop is requested. Leaving the display open at its end
  // is on purpose: closing it is shutdown's job.
  void Execute() override;

 private:
  // One pass: the texts, (re)opening the display, the write, both status panels
  // and the wait.
  void RunPass(TDisplayRotation& rotation);

  TWorkerStart start_ = TWorkerStart::First;
};

}  // namespace vantorel
