// What the tests of the program's windows in this process share: this thread's
// messages handled as the message loop handles them, a clock for the printed figures,
// a thread that plays the user, the fan-controller stand-in started beside a case, the
// steps that put the program's state back after a case, and the fixture that makes
// the main window and the About window with a worker that never runs.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "tbalancer/poll.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vcl/tray_win.h"

namespace vantorel::test {

// How often a pump looks at its condition when no message comes.
constexpr DWORD kPumpWakeMs = 1;
// A worker asked to end has ended: a bound that only shows a hang.
constexpr DWORD kWorkerEndTimeoutMs = 5000;

// --- Messages and time ---------------------------------------------------------------

// This thread's pending messages, handled as the program's message loop handles them.
void PumpMessages();
// The same until `condition` holds or the time is up; wakes at once for a posted
// message, else every `wakeMs`.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD wakeMs = kPumpWakeMs);
// The performance counter, and the milliseconds between two of its readings.
LONGLONG Now();
double Milliseconds(LONGLONG from, LONGLONG to);

// The first top-level window of this process with this class; null when there is none.
HWND OwnWindowOfClass(const wchar_t* className);
// The same among the visible ones.
HWND VisibleOwnWindow(const wchar_t* className);

// --- The user, from another thread ---------------------------------------------------

// Runs `step` on a thread of its own, about every millisecond, until it goes away: the
// user who closes what opened while the user-interface thread sits in its loop.
class TStepThread {
 public:
  explicit TStepThread(std::function<void()> step);
  TStepThread(const TStepThread&) = delete;
  TStepThread& operator=(const TStepThread&) = delete;
  ~TStepThread();

 private:
  std::function<void()> step_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// --- The stand-in --------------------------------------------------------------------

// Starts the fan-controller stand-in (with this process's environment) and waits for
// its server window; a fatal failure when it does not come.
void StartStandInServer(TChildProcess& server);

// --- Before and after a case ---------------------------------------------------------

// The program's state as at its start: the application, the state that the threads
// share and the status texts' mailbox.
void ResetProgramState();
// The case's worker, asked to stop, runs and ends (without the splash, which would
// run to its end).
void LetTheWorkerEnd();
// A termination request of this case must not end the next case's loops.
void DrainQuitMessages();
// A take-down still inside the fake (a failed case) finishes before the library is
// unbound.
void ReleaseDisplay();
// No settings of this case for the next: the file (or a folder in its place) goes.
void RemoveSettingsFile();

// --- Fixture -------------------------------------------------------------------------

// The main window and the About window in this process, with a worker that never
// runs; the windows, the worker, the display library and the settings file are put
// away after the case, and the seams set meanwhile put back.
class InProcessWindowsTest : public ::testing::Test {
 public:
  HWND Form() const { return form_->Handle(); }
  HWND TrayWindow() const { return OwnWindowOfClass(L"Vantorel.TrayIcon"); }
  TForm1& Main() { return *form_; }

 protected:
  // The program's state as at its start (ResetProgramState), and a worker that never
  // runs: no display calls and no status texts of its own.
  static void ResetProgram();
  // The windows as the program makes them; a fatal failure when one cannot be made.
  void CreateWindows();
  // The program as it starts beside the running stand-in of `standIn` (started here
  // as `server`), with a display library and a notification area that take every
  // call and record none: the windows made and the first poll in contact, or a fatal
  // failure.
  void StartBesideServer(TTbannavCase& standIn, TChildProcess& server);
  // The worker ended, About and the main window gone, no termination request left.
  void CloseWindows();
  void TearDown() override;

  // Put back after the case, whatever it pointed at fakes.
  TScopedSeams<TTrayIcon::TSeams> traySeams_{TTrayIcon::Seams};
  TScopedSeams<TForm1::TSeams> formSeams_{TForm1::Seams};
  TDdeInstance dde_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TForm3> about_;
};

// The shell's report of a mouse event on the tray icon, sent (as it would be
// dispatched inside a DDE call) in the layout of the notification behaviour that the
// icon took: version 4 packs the event with the id.
void TrayMouse(InProcessWindowsTest& t, UINT mouseMessage);

}  // namespace vantorel::test
