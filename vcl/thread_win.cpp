#include "vcl/thread_win.h"

#include <exception>

namespace vantorel {

bool TThread::StartThread(bool createSuspended, std::size_t stackReserveBytes) {
  // The reference is taken before the thread exists, so that the body can never
  // run on an object that is already gone.
  running_ = shared_from_this();
  DWORD flags = createSuspended ? CREATE_SUSPENDED : 0;
  // Without the flag the size would be the stack's first commit, and the reservation
  // the program's default.
  if (stackReserveBytes != 0) flags |= STACK_SIZE_PARAM_IS_A_RESERVATION;
  HANDLE thread =
      CreateThread(nullptr, stackReserveBytes, &TThread::Entry, this, flags, &threadId_);
  if (!thread) {
    running_.reset();
    return false;
  }
  thread_.Reset(thread);
  return true;
}

void TThread::Resume() {
  if (thread_) ResumeThread(thread_.Get());
}

bool TThread::WaitFor(DWORD timeoutMs) const {
  return !thread_ || WaitForSingleObject(thread_.Get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD WINAPI TThread::Entry(LPVOID parameter) {
  auto* thread = static_cast<TThread*>(parameter);
  std::shared_ptr<TThread> self = std::move(thread->running_);
  try {
    thread->Execute();
  } catch (...) {
    // A failing body ends the thread quietly, as any other end of the body.
  }
  // Releasing the thread's own reference destroys the object unless someone is
  // holding it at this moment (a stop request or a wait in progress).
  return 0;
}

}  // namespace vantorel
