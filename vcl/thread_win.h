// A thread object in place of a class library's thread class: created running or
// suspended, a stop flag the body reads, and self-destruction when the body returns:
// while the body runs the thread holds its own object; the creator keeps only a
// weak reference, so the object goes away with the body and a late stop request
// finds nothing to reach.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace vantorel {

// Owns a kernel handle and closes it once.
class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE handle) : handle_(handle) {}
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  ~THandle() { Reset(); }
  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

class TThread : public std::enable_shared_from_this<TThread> {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread() = default;

  // The stop request: raises the flag and returns at once.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // Lets a thread created suspended run.
  void Resume();
  // Waits up to timeoutMs for the body to return; true when it has.
  bool WaitFor(DWORD timeoutMs) const;
  DWORD ThreadId() const { return threadId_; }

 protected:
  // The body. Nothing may escape from it.
  virtual void Execute() = 0;
  // Creates the system thread for an object made with std::make_shared, with
  // `stackReserveBytes` of address space reserved for its stack (0: the program's
  // default, 2 MB). False when no thread could be created.
  bool StartThread(bool createSuspended, std::size_t stackReserveBytes = 0);

 private:
  static DWORD WINAPI Entry(LPVOID parameter);

  std::atomic<bool> terminated_{false};
  // The thread's own reference while it runs; given up when the body returns.
  std::shared_ptr<TThread> running_;
  THandle thread_;
  DWORD threadId_ = 0;
};

}  // namespace vantorel
