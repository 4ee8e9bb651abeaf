// The main window's side of the life cycle (TLifeCycle): the close request, Windows'
// query at the end of the session and its sleep taking the display and the poll down,
// the way back, the poll timer's pass, and the worker's end after the message loop.
#include <chrono>
#include <string>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "core/display_mirror_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "settings/settings.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/poll.h"
#include "vfd/Unit2.h"
#include "vfd/pass_status.h"
#include "vfd/vfd_library.h"

namespace vantorel {
namespace {

// Follows the failed save's "Unable to write to <path>".
constexpr wchar_t kCloseWithoutSavingQuestion[] =
    L"\n\nClose Vantorel without saving the settings?";
// How long the worker, already asked to stop, may take to end.
constexpr DWORD kWorkerEndWaitMs = 2000;
constexpr UINT kForcedExitCode = 0;
// Windows gives a program about two seconds to answer the suspend notice before it
// sleeps anyway: the take-down's bound there leaves room for the rest of the answer.
constexpr std::chrono::milliseconds kSuspendTakeDownWait{1500};

}  // namespace

TForm1::TSeams TForm1::Seams = {
    [](TWorkerStart start) { return TWorkThread::Create(false, start); },
    [] { TerminateProcess(GetCurrentProcess(), kForcedExitCode); },
};

bool TForm1::FormCloseQuery() { return RunCloseRequest(TDownReason::Close); }

bool TForm1::RunCloseRequest(TDownReason reason) {
  // A close request that comes while one is being handled (its question box is up,
  // and the box's loop delivers the next WM_CLOSE) is ignored: the first one's
  // outcome stands, and nothing is shown twice. The session's query still keeps
  // display and poll down until the session ends or is cancelled.
  if (closeRunning_) {
    if (reason == TDownReason::Session) lifeCycle_.Hold(reason);
    return false;
  }
  closeRunning_ = true;
  // 1 to 4: the DDE link closed (and the poll timer off), the worker asked to stop,
  // the display blanked and released; not again when sleep has taken them down.
  lifeCycle_.Hold(reason);
  // 5. The settings.
  const std::optional<std::wstring> error = SaveSettings();
  // At the end of the session nothing is shown: Windows waits for the answer (and
  // from five seconds on tells the user that this program holds the log-off up).
  // A close whose save fails asks whether to end without the settings; No calls the
  // close off.
  const bool closes = !error || reason == TDownReason::Session ||
                      Application.AskYesNo(*error + kCloseWithoutSavingQuestion);
  closeRunning_ = false;
  if (closes) return true;
  // The program carries on as it was, display and poll running again, so that the
  // user can close once the file can be written.
  lifeCycle_.Release(TDownReason::Close);
  return false;
}

void TForm1::OnPowerBroadcast(WPARAM event) {
  switch (event) {
    case PBT_APMSUSPEND:
      // The machine goes to sleep: a display left as it is would go on showing values
      // that are no longer true, and the device and its control program may not be
      // as they were at the wake.
      lifeCycle_.Hold(TDownReason::Sleep);
      break;
    case PBT_APMRESUMEAUTOMATIC:
    case PBT_APMRESUMESUSPEND:
      // Always sent on wake, and when a user is present: the first one counts.
      lifeCycle_.Release(TDownReason::Sleep);
      break;
    default:
      break;
  }
}

void TForm1::StopPoll() {
  Timer1.SetEnabled(false);
  // The user's own close ends the conversation here. The log-off query and a suspend
  // notice are answered first: Windows waits for them, and a server that is slow to
  // answer the terminate must not hold up the end of the session or the sleep.
  if (lifeCycle_.Held(TDownReason::Close)) {
    CloseTBalancerLink();
  } else {
    CloseTBalancerLinkSoon();
  }
}

void TForm1::StartPoll(bool renewed) {
  Timer1.SetEnabled(true);
  // After a sleep the fan controller's software may itself be restarting: a new DDE
  // instance.
  if (renewed) RenewDdeInstanceAtNextReset();
  // A pass at once rather than two seconds on, from the message loop (not from the
  // notice's handler, which must answer Windows first): the display waits for it.
  PostMessageW(Handle(), kPollNowMessage, 0, 0);
}

void TForm1::StopDisplay() {
  // Without waiting for the worker.
  if (std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock()) worker->Terminate();
  // From here on no status text of the worker reaches the bar.
  StatusMailbox().Close();
  // Nor lines to the display window, which shows the blank that the take-down writes.
  CloseDisplayMirror();
  // The gate shuts the worker out first. Blank and release run on a helper thread
  // and are waited for a bounded time: a library that blocks in them, or a worker
  // call that does not come back, cannot keep the program from closing, the session
  // from ending or the machine from sleeping.
  VfdLibrary.TakeDown(lifeCycle_.Held(TDownReason::Sleep) ? kSuspendTakeDownWait
                                                          : TVfdLibrary::kShutdownGateWait);
  // The take-down's own calls, or the stopped worker's last one, may hang.
  WatchDisplayLibrary(TVfdLibrary::TLook::WhenDue);
}

bool TForm1::DisplayStopped() {
  // The stopped worker ends within one of its sleeps; one that is still inside a
  // display call holds the display, and a second worker beside it would not do. Nor
  // may a new worker meet the take-down's blank or release still to come.
  std::shared_ptr<TWorkThread> stopped = SharedState.WorkThread.lock();
  if (stopped && !stopped->WaitFor(0)) return false;
  return !VfdLibrary.TakeDownRunning();
}

bool TForm1::StartDisplay() {
  VfdLibrary.Reopen();
  StatusMailbox().Reopen();
  ReopenDisplayMirror();
  // The splash greeted the user at start; a machine coming back shows its values.
  std::shared_ptr<TWorkThread> worker = Seams.StartWorker(TWorkerStart::Again);
  SharedState.WorkThread = worker;
  if (!worker) {
    ShowWorkerMissing();
    return false;
  }
  WatchDisplayLibrary(TVfdLibrary::TLook::AfterActivity);
  return true;
}

void TForm1::ShowWorkerMissing() {
  // Through the worker's own hand-overs, so that its first pass replaces them.
  PostStatusText(kDisplayStatusPanel, kCannotWriteToVfd);
  PostDisplayMirror(std::string(), std::string(), kCannotWriteToVfd);
}

void TForm1::SetRetry(bool on) {
  // Asked again while it runs, the timer keeps its period: the ticks stay a second apart.
  ReturnTimer.SetEnabled(on);
}

void TForm1::EndWorker() {
  // A forced end runs no destructor: the icon goes first, or it stays in the
  // notification area as a ghost.
  TrayIcon1.Hide();
  // Shutdown's blank or release has not come back: nothing may wait for it, and what
  // it runs in (the library's module, the gate) must not go away under it. The
  // settings are saved by now.
  if (VfdLibrary.TakeDownRunning()) {
    Seams.ForceEnd();
    return;
  }
  std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
  if (!worker) return;
  worker->Terminate();
  // A worker stuck in the display library must not see the shared state go away.
  if (!worker->WaitFor(kWorkerEndWaitMs)) Seams.ForceEnd();
}

void TForm1::Close1Click() {
  if (Form3 && Form3->Visible()) Form3->Close();
  Close();
}

namespace {

// Switches the poll timer back on when it goes out of scope, however the pass ended,
// unless the poll was taken down meanwhile (a close or a suspend handled inside a
// request, as Windows' DDEML may deliver them).
class TTimerBackOn {
 public:
  TTimerBackOn(TTimer& timer, const TLifeCycle& lifeCycle) : timer_(timer), lifeCycle_(lifeCycle) {}
  TTimerBackOn(const TTimerBackOn&) = delete;
  TTimerBackOn& operator=(const TTimerBackOn&) = delete;
  ~TTimerBackOn() {
    if (lifeCycle_.PollUp()) timer_.SetEnabled(true);
  }

 private:
  TTimer& timer_;
  const TLifeCycle& lifeCycle_;
};

}  // namespace

void TForm1::Timer1Timer() {
  // A tick that Windows' DDEML delivers inside a request of the running pass (the
  // start-up pass's too) does nothing: passes never overlap. Nor does a tick that was
  // queued before the poll was taken down.
  if (PollPassRunning() || !lifeCycle_.PollUp()) return;
  Timer1.SetEnabled(false);
  const TTimerBackOn backOn(Timer1, lifeCycle_);
  lifeCycle_.PassBegins();
  PollTBalancer();
  // Every two seconds or so anyway: the look due is put off, and a display call
  // under way is looked at again when it would count as stuck.
  WatchDisplayLibrary(TVfdLibrary::TLook::AfterActivity);
  // On the way back the display starts now, with what this pass read.
  lifeCycle_.PassEnds();
}

}  // namespace vantorel
