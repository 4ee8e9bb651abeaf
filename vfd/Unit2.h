// The display worker: the thread that rotates the selected display items on the VFD.
#pragma once

#include <memory>

#include "app/win/thread_win.h"

namespace vantorel {

class TWorkThread : public TThread {
 public:
  // Creates the worker, running at once unless createSuspended. Null when no thread
  // could be created. The worker owns itself: keep a weak reference.
  static std::shared_ptr<TWorkThread> Create(bool createSuspended);

 protected:
  void Execute() override;
};

}  // namespace vantorel
