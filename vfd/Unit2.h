// The display worker: the thread that rotates the selected display items on the VFD.
#pragma once

#include <memory>

#include "vcl/thread_win.h"

namespace vantorel {

class TDisplayRotation;

class TWorkThread : public TThread {
 public:
  // Creates the worker, running at once unless createSuspended. Null when no thread
  // could be created. The worker owns itself: keep a weak reference.
  static std::shared_ptr<TWorkThread> Create(bool createSuspended);

 protected:
  // Opens the display, shows the splash and "Preparing", then runs passes until a
  // stop is requested. It never closes the display when it ends: shutdown does.
  void Execute() override;

 private:
  // One pass: the texts, (re)opening the display, the write, both status panels
  // and the wait.
  void RunPass(TDisplayRotation& rotation);
};

}  // namespace vantorel
