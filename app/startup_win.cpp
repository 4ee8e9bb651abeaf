// Start-up and shutdown of the main window: the creation handler, the close request
// and the tray menu's close, each in its fixed order.
#include <string>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "settings/settings.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library.h"

namespace vantorel {
namespace {

constexpr wchar_t kCannotCreateThread[] = L"Error! Cannot create thread.";
// How long the worker, already asked to stop, may take to end.
constexpr DWORD kWorkerEndWaitMs = 2000;
constexpr UINT kForcedExitCode = 0;

}  // namespace

std::function<std::shared_ptr<TWorkThread>()> TForm1::StartWorker = [] {
  return TWorkThread::Create(false);
};

std::function<void()> TForm1::ForceEnd = [] {
  TerminateProcess(GetCurrentProcess(), kForcedExitCode);
};

void TForm1::FormCreate() {
  // The item table and the settings, as one step: afterwards DisplayItem mirrors
  // the twenty boxes whether or not loading changed any of them.
  BuildItemTable();
  LoadSettings(*this);
  CheckBox1Click();

  // Already running since the window's creation: this keeps its period.
  Timer1.SetEnabled(true);

  // The first pass, so that the worker starts with its results.
  PollTBalancer();

  std::shared_ptr<TWorkThread> worker = StartWorker();
  SharedState.WorkThread = worker;
  if (!worker) {
    MessageBoxW(Handle(), kCannotCreateThread, L"Vantorel", MB_OK);
    Application.Terminate();
  }
}

bool TForm1::FormCloseQuery() {
  // A close request that comes while one is being handled (its error box is up, and
  // the box's loop delivers the next WM_CLOSE) is ignored: the first one's outcome
  // stands, and nothing is shown or shut down twice.
  if (closeRunning_) return false;
  closeRunning_ = true;
  const bool closed = RunShutdown();
  closeRunning_ = false;
  return closed;
}

bool TForm1::RunShutdown() {
  // 1. The DDE link.
  CloseTBalancerLink();
  // 2. Ask the worker to stop, without waiting for it.
  if (std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock()) worker->Terminate();
  // From here on no status text of the worker reaches the bar.
  StatusMailbox().Close();
  // 3 and 4. Blank and release the display; the gate shuts the worker out first. A
  // worker call that does not come back in time keeps the display: both are left
  // out, so that a hung library cannot keep the program from closing.
  if (VfdLibrary.ShutdownBlank()) VfdLibrary.ShutdownRelease();
  // 5. The settings. A failed write is shown and keeps the program running.
  if (std::optional<std::wstring> error = SaveSettings()) {
    Application.ShowException(*error);
    return false;
  }
  // 6. Closing is never refused otherwise.
  return true;
}

void TForm1::ResumeAfterCancelledShutdown() {
  // The stopped worker ends within one of its sleeps; one that is still inside a
  // display call holds the display, and a second worker beside it would not do.
  std::shared_ptr<TWorkThread> stopped = SharedState.WorkThread.lock();
  if (stopped && !stopped->WaitFor(kWorkerEndWaitMs)) return;
  stopped.reset();
  VfdLibrary.Reopen();
  StatusMailbox().Reopen();
  SharedState.WorkThread = StartWorker();
}

void TForm1::EndWorker() {
  // A forced end runs no destructor: the icon goes first, or it stays in the
  // notification area as a ghost.
  TrayIcon1.Hide();
  std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
  if (!worker) return;
  worker->Terminate();
  // A worker stuck in the display library must not see the shared state go away.
  if (!worker->WaitFor(kWorkerEndWaitMs)) ForceEnd();
}

void TForm1::Close1Click() {
  if (Form3 && Form3->Visible()) Form3->Close();
  Close();
}

namespace {

// Switches the poll timer back on when it goes out of scope, however the pass ended.
class TTimerBackOn {
 public:
  explicit TTimerBackOn(TTimer& timer) : timer_(timer) {}
  TTimerBackOn(const TTimerBackOn&) = delete;
  TTimerBackOn& operator=(const TTimerBackOn&) = delete;
  ~TTimerBackOn() { timer_.SetEnabled(true); }

 private:
  TTimer& timer_;
};

}  // namespace

void TForm1::Timer1Timer() {
  // A tick that Windows' DDEML delivers inside a request of the running pass (the
  // start-up pass's too) does nothing: passes never overlap.
  if (PollPassRunning()) return;
  Timer1.SetEnabled(false);
  const TTimerBackOn backOn(Timer1);
  PollTBalancer();
}

}  // namespace vantorel
