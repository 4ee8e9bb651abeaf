// When the display and the poll run: taken down for a close request, for Windows'
// query at the end of the session and for sleep, and brought back once nothing of
// that holds them down any more (a save that failed, a log-off that was cancelled, a
// resume). Each reason is taken and given back on its own, so that nothing is taken
// down twice and nothing comes back while another reason still holds. On the way
// back the poll comes first, as at start-up: the display starts only once a pass
// begun after the return has ended, so that its first screen shows values read
// since, not those of before the sleep or the failed save's box.
#pragma once

namespace vantorel {

// Why the display and the poll are down.
enum class TDownReason : unsigned {
  Close = 1u << 0,    // a close request runs; it ends the program unless its save fails
  Session = 1u << 1,  // Windows' query at the end of the session was answered yes
  Sleep = 1u << 2,    // the machine suspends, or sleeps
};

// What taking down and bringing back do to the program; the main window does it.
class TDisplayAndPoll {
 public:
  virtual ~TDisplayAndPoll() = default;
  // The poll timer off and the DDE link closed.
  virtual void StopPoll() = 0;
  // The poll timer on and one pass at once from the message loop; with `renewed`,
  // on a new DDE instance.
  virtual void StartPoll(bool renewed) = 0;
  // The worker asked to stop, its status texts shut out, the display blanked and
  // released within a bound.
  virtual void StopDisplay() = 0;
  // The stopped worker has ended, and nothing of the take-down is in the library.
  virtual bool DisplayStopped() = 0;
  // The display's gate and the status texts open again, and a new worker; false
  // when its thread could not be created (the user is told as for a display that
  // cannot be written).
  virtual bool StartDisplay() = 0;
  // A tick every second while the display waits to come back (RetryTick).
  virtual void SetRetry(bool on) = 0;
};

class TLifeCycle {
 public:
  enum class TState {
    Up,         // poll and worker run
    Down,       // held down by at least one reason
    Returning,  // the poll runs again; the display waits for a pass, the stopped worker
                // and a new worker that runs
  };

  explicit TLifeCycle(TDisplayAndPoll& program) : program_(program) {}
  TLifeCycle(const TLifeCycle&) = delete;
  TLifeCycle& operator=(const TLifeCycle&) = delete;

  // Takes the display and the poll down, unless they are down already.
  void Hold(TDownReason reason);
  // Gives the reason back (a reason not held: nothing happens). When nothing holds
  // any more, the poll comes back at once; the display once a pass begun since has
  // ended and the stopped worker has ended, tried again at every retry tick until then
  // and until a new worker runs.
  void Release(TDownReason reason);
  void RetryTick();
  // A poll pass begins and ends (however it ended: a pass without contact has read
  // what there is to read).
  void PassBegins();
  void PassEnds();

  bool Held(TDownReason reason) const { return (holds_ & Bit(reason)) != 0; }
  // Nothing holds: the poll may run.
  bool PollUp() const { return holds_ == 0; }
  TState State() const { return state_; }

 private:
  static unsigned Bit(TDownReason reason) { return static_cast<unsigned>(reason); }
  void TryStartDisplay();

  TDisplayAndPoll& program_;
  unsigned holds_ = 0;
  TState state_ = TState::Up;
  // Sleep was given back while another reason still held: the DDE instance is
  // renewed when the poll comes back (the fan controller's software may have
  // restarted meanwhile).
  bool slept_ = false;
  // While returning: a pass has begun since the return, and one such has ended.
  bool passBegun_ = false;
  bool passEnded_ = false;
};

}  // namespace vantorel
