// Calls into the display library, from the worker and from shutdown, one at a time.
// Shutdown closes the gate before it blanks the display: from then on no call from
// the worker reaches the library, whatever the worker was doing at that moment. A
// worker call already inside the library is waited for a bounded time only, since
// the vendor's library may never return (waiting for its control program, say).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vfd/vfd_api.h"

namespace vantorel {

// The library's functions; a null entry is a function the library does not have.
struct TVfdFunctions {
  TVfdInit Init = nullptr;
  TVfdIsInited IsInited = nullptr;
  TVfdSetText SetText = nullptr;
  TVfdUninit Uninit = nullptr;
};

class TVfdLibrary {
 public:
  TVfdLibrary() = default;
  explicit TVfdLibrary(const TVfdFunctions& functions) : functions_(functions) {}
  TVfdLibrary(const TVfdLibrary&) = delete;
  TVfdLibrary& operator=(const TVfdLibrary&) = delete;

  // Binds the library's functions (at start-up) and opens the gate. Binding no
  // functions leaves a library through which the display can never be opened.
  void Bind(const TVfdFunctions& functions);

  // Worker calls. A missing function or a closed gate answers false or does nothing,
  // as a display that cannot be opened would.
  bool Init();  // iMONVFD_Init(4, 0)
  bool IsInited();
  bool SetText(const std::string& upper, const std::string& lower);
  void Uninit();

  // Shutdown, in this order. Each closes the gate at once, so that the worker starts
  // no new call, then waits at most `wait` for a worker call in progress; false when
  // that call has not returned by then, and the step was left out. Both may run again
  // (a later close after a failed settings save runs the whole sequence again).
  bool ShutdownBlank(std::chrono::milliseconds wait = kShutdownGateWait);    // SetText("", "")
  bool ShutdownRelease(std::chrono::milliseconds wait = kShutdownGateWait);  // Uninit()
  bool Closed() const;
  // Opens the gate again after a shutdown that did not end the program (a log-off
  // that was cancelled), for a new worker.
  void Reopen();

  // ShutdownBlank, then ShutdownRelease when the blank got its turn, on a helper
  // thread of their own, waited for at most `wait`: a library that blocks in either
  // call cannot hold up the caller (the window's thread at a close, a log-off or a
  // suspend). True when both were done, or left out, in time. False when the helper
  // is still at work: it goes on alone (TakeDownRunning), and a take-down asked for
  // meanwhile starts no second one. Called from one thread only.
  bool TakeDown(std::chrono::milliseconds wait = kShutdownGateWait);
  // A take-down's helper has not finished: it may be inside the library for good, so
  // the library must stay loaded, the gate stays closed, and the process is ended
  // without waiting for it.
  bool TakeDownRunning() const;

  // Long enough for any display call that works at all.
  static constexpr std::chrono::milliseconds kShutdownGateWait{2000};

  // A call that does not come back, seen from outside: the worker may be the one
  // stuck in it, so the user-interface thread asks the gate, which knows when the
  // call began. A call counts as stuck once it has been in the library this long.
  static constexpr std::chrono::milliseconds kStuckCallTime{5000};
  // What a look at the gate found, and when to look again (nothing: the gate tells).
  struct TCallLook {
    bool Stuck = false;
    std::optional<std::chrono::milliseconds> LookAgainIn;
  };
  enum class TLook {
    // After a sign of life (a pass's report, a poll, a new worker): calls may follow
    // at any time, and the next sign of life, looking again, puts off the look due.
    AfterActivity,
    // A look that came due, or that the gate asked for: with no call in the library,
    // the next call's start tells, so that a long wait costs nothing.
    WhenDue,
  };
  // Any thread. A stuck call has the gate tell when it ends; no call, and WhenDue,
  // has it tell when the next begins; a running one is looked at again once it would
  // count as stuck.
  TCallLook LookAtCall(TLook look);
  // What the gate runs to tell, with `context`, on the thread of the call that begins
  // or ends: keep it short (a posted message). Null tells nothing.
  using TCallWatch = void (*)(void* context);
  void SetCallWatch(TCallWatch tell, void* context);
  // The gate's clock, a monotonic millisecond count (steady_clock unless set); a test
  // may drive it.
  using TCallClock = std::chrono::milliseconds (*)();
  void SetClock(TCallClock clock);
  static std::chrono::milliseconds SteadyNow();

 private:
  // One library call's hold on the gate, for the length of the call: it waits while
  // another call is in progress. A worker's is refused when the gate is closed;
  // shutdown's closes the gate and is refused when its wait runs out.
  class TTurn {
   public:
    explicit TTurn(TVfdLibrary& library);
    TTurn(TVfdLibrary& library, std::chrono::milliseconds wait);
    TTurn(const TTurn&) = delete;
    TTurn& operator=(const TTurn&) = delete;
    ~TTurn();
    explicit operator bool() const { return taken_; }

   private:
    TVfdLibrary& library_;
    bool taken_ = false;
  };

  // What a call's start or end tells, run once the gate's lock is given up.
  struct TTell {
    TCallWatch watch = nullptr;
    void* context = nullptr;
    void operator()() const {
      if (watch) watch(context);
    }
  };
  // A call takes the gate (under lock_): when it began, and what it tells.
  TTell BeginCall();
  // The call leaves the gate; what it tells.
  TTell EndCall();

  // Guards inCall_, the watch and the binding; never held during a library call, so
  // that a wait for the gate can end while a call hangs.
  std::mutex lock_;
  std::condition_variable callEnded_;
  bool inCall_ = false;
  std::chrono::milliseconds callBegan_{0};
  // What a look asked the gate to tell, and how.
  bool tellAtStart_ = false;
  bool tellAtEnd_ = false;
  TTell tell_;
  TCallClock clock_ = &SteadyNow;
  TVfdFunctions functions_;
  // Read by the worker before it waits for the gate, so set without it.
  std::atomic<bool> closed_{false};

  // The last take-down's helper: shared with it, so that what it touches after its
  // last library call lives as long as it does.
  struct TTakeDownState {
    std::mutex lock;
    std::condition_variable ended;
    bool running = true;
  };
  std::shared_ptr<TTakeDownState> takeDown_;
};

// The display library of the process: the worker's and shutdown's only way to it.
extern TVfdLibrary VfdLibrary;

// The names a function may be exported under, in the order they are looked up: the
// plain name, then as 32-bit compilers decorate it: _Name@N, Name@N, _Name, where N
// is `argumentBytes`.
std::vector<std::string> VfdExportNames(const std::string& name, int argumentBytes);

}  // namespace vantorel
