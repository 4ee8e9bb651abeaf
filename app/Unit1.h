// The main window: where the user picks the display items and the delay; it also
// carries the poll timer, the tray icon and the start-up and shutdown sequences.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/life_cycle.h"
#include "app/main_window_controls.h"
#include "app/tray_status.h"
#include "core/messages_win.h"
#include "settings/settings.h"
#include "vcl/controls_win.h"
#include "vcl/dde_input_filter_win.h"
#include "vcl/deferral_win.h"
#include "vcl/forms_win.h"
#include "vcl/tray_win.h"
#include "vfd/vfd_library.h"

namespace vantorel {

class TDisplayForm;
class TWorkThread;
enum class TWorkerStart;

// The poll timer's period.
constexpr UINT kPollIntervalMs = 2000;
constexpr UINT kPollTimerId = 1;
// The return timer: while the display waits to come back (after a cancelled log-off,
// a failed save or a resume, or a worker that could not be started), it looks every
// second whether a worker may start.
constexpr UINT kReturnIntervalMs = 1000;
constexpr UINT kReturnTimerId = 2;
// One-shot: a display call would count as stuck by then, or a while has passed
// without a sign of the worker.
constexpr UINT kLibraryWatchTimerId = 3;

// What the program puts off while a DDE exchange runs, beside the class library's own
// kinds (the tray icon's restore and menu, the error box). Windows dispatches the
// thread's messages inside the exchange, and a window, menu or box opened from there
// would hold it, and the poll, until it closed. A handler that opens one goes through
// Deferral.Run({kind}, open): at once when no exchange runs, else a few milliseconds
// after it has returned, once.
enum : int {
  kDeferAbout = kDeferProgramKinds,  // the About window
  kDeferStartWithWindows,            // the Startup folder's shortcut, and its error box
  kDeferClose,                       // the user's close request (its box if the save fails)
};

// The delay up-down, in tenths of a second.
constexpr int kDelayMin = 1;
constexpr int kDelayMax = 50;
constexpr int kDelayStep = 5;
constexpr std::int16_t kDelayDefaultPosition = 10;

// The tray menu's items.
constexpr UINT kClose1Id = 1;
constexpr UINT kStartWithWindows1Id = 2;
constexpr UINT kShowDisplay1Id = 3;

// The main window's class name, the form's own; a second start finds the first one's
// window by it.
constexpr wchar_t kMainWindowClass[] = L"TForm1";

class TForm1 : public TForm, public TSettingsControls, private TDisplayAndPoll {
 public:
  TForm1();
  ~TForm1() override;

  // Creates the window with its controls and the tray icon; its last step runs
  // FormCreate.
  bool Create();

  // Handlers.
  void FormCreate() override;
  bool FormCloseQuery();
  void FormClose() {}
  void FormDestroy() {}
  void Close1Click();
  // "Start with &Windows": ticked while the Startup folder's shortcut points at this
  // executable; a click places the shortcut or removes it (inside a DDE exchange, once
  // it has returned).
  bool StartWithWindows1Checked() const;
  void StartWithWindows1Click();
  // "Show &display": ticked while the display window is shown; a click shows it (made
  // at the first click) or hides it.
  bool ShowDisplay1Checked() const;
  void ShowDisplay1Click();
  // The display window; null until first shown.
  TDisplayForm* DisplayForm() const { return displayForm_.get(); }
  void Timer1Timer();
  // Serves all twenty check boxes: copies every box into DisplayItem.
  void CheckBox1Click();
  // Stores the up-down's position in DisplayDelay.
  void Edit3Change();
  // "&Go to tray": hides the taskbar entry and the window.
  void Button1Click();
  // "&About": the About window, modally; inside a DDE exchange, once it has returned.
  void Button2Click();
  // The tray icon's restore: shows the window.
  void TrayIcon1Restore();

  // For loading the settings.
  void SetCheckBoxChecked(int box, bool checked) override;
  void SetUpDownPosition(std::int16_t position) override;
  bool CheckBoxChecked(int box) const;

  // A control by its index in kMainWindowControls.
  HWND Control(int index) const { return controls_[static_cast<std::size_t>(index)]; }

  TTimer Timer1{kPollTimerId, kPollIntervalMs};
  // Ticks TLifeCycle::RetryTick while the display waits to come back.
  TTimer ReturnTimer{kReturnTimerId, kReturnIntervalMs};
  TImageList ImageList1;
  TPopupMenu PopupMenu1;
  TTrayIcon TrayIcon1;

  // After the message loop: removes the tray icon, then gives the worker, asked to
  // stop, a bounded time to end; one that does not (stuck in the display library)
  // is ended with the process through ForceEnd, as is shutdown's own blank or
  // release when it has not come back.
  void EndWorker();

  // When the display and the poll run.
  const TLifeCycle& LifeCycle() const { return lifeCycle_; }

  struct TSeams {
    // How start-up (TWorkerStart::First) and the way back (Again) make the worker; a
    // test may put a failing one in its place.
    std::function<std::shared_ptr<TWorkThread>(TWorkerStart)> StartWorker;
    // Ends the process at once, destructors unrun; a test may record the call instead.
    std::function<void()> ForceEnd;
  };
  static TSeams Seams;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool CloseQuery() override { return FormCloseQuery(); }

 private:
  bool CreateControls();
  void SetUpDelayControl();
  void SetUpStatusBar();
  void SetUpTrayIcon();
  // WM_CREATE's part of the start-up; false: the window is not made.
  bool OnCreate();
  // HandleMessage's handlers, one for each kind of message; each passes what it
  // leaves alone on to TForm.
  // The controls' commands, colours and drawing.
  LRESULT OnControlMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // To the tray: the minimise button, or a minimise by other means.
  LRESULT OnTrayMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // A second start of the program asks this one to come up.
  LRESULT OnBringUp();
  // The first showing, and the focus as the window goes and comes back.
  LRESULT OnShowingMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The poll timer, the return timer and the library watch's one-shot.
  LRESULT OnTimer(WPARAM id);
  // The program's own messages (core/messages_win.h).
  LRESULT OnProgramMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The close box, the end of the session, sleep and resume.
  LRESULT OnSessionMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id, int code);
  void OnFirstShowing();
  void GoToTray();
  void SaveFocus();
  void RestoreFocus();
  // The worker's texts onto the status bar, and what they and its alarm report mean
  // for the tray icon's tip and notification.
  void ApplyPendingStatusTexts();
  // The status bar's panels, and the tray's record of what they say.
  void ShowStatusTexts(const TStatusMailbox::TPending& pending);
  void SetStatusPanel(int panel, const char* text);
  // The tray icon's tip, from the troubles the panels and the alarm report tell.
  void ShowTrayTip();
  // Raises or removes the tray icon's alarm notification.
  void ShowAlarmNotice(const TAlarmNotice& notice);
  // The close request, for a close (reason Close) or for Windows' query at the end
  // of the session (reason Session): display and poll down, then the settings saved.
  bool RunCloseRequest(TDownReason reason);
  void OnPowerBroadcast(WPARAM event);
  void ToggleStartWithWindows();
  // The close request from the tray or a WM_CLOSE: put off while a DDE exchange runs.
  void AskToClose(std::function<void()> close);
  // No worker could be started on the way back: the status bar, the tip and the
  // display window say so, as for a display that cannot be written.
  void ShowWorkerMissing();
  // The display library seen from outside, since the worker may be the one stuck: a
  // call that has been in it for TVfdLibrary::kStuckCallTime shows as "Cannot write
  // to VFD" in the tip, panel 1 and the display window until it comes back. Looked
  // at on signs of life and when a one-shot timer comes due; no steady timer.
  void AttachLibraryWatch();
  void WatchDisplayLibrary(TVfdLibrary::TLook look);
  void ShowLibraryStuck(bool stuck);
  // The input that Windows' DDEML dispatches inside an exchange, and the pass that
  // ends after the call in which the user asked for something (see TDdeInputFilter,
  // SetPassEndQuestion); undone with the window.
  void FilterInputDuringDdeCalls();
  void StopFilteringInput();

  // Taking the display and the poll down and bringing them back (TLifeCycle).
  void StopPoll() override;
  void StartPoll(bool renewed) override;
  void StopDisplay() override;
  bool DisplayStopped() override;
  bool StartDisplay() override;
  void SetRetry(bool on) override;

  std::array<HWND, kMainWindowControlCount> controls_{};
  TOwnedFont italicFont_;
  HWND hintWindow_ = nullptr;  // owned by the window, destroyed with it
  HWND focus_ = nullptr;       // the control that had the focus when the window left
  // The up-down's position as loaded, until the window is first shown.
  std::int16_t pendingPosition_ = kDelayDefaultPosition;
  bool shown_ = false;
  // A close request is being handled.
  bool closeRunning_ = false;
  TLifeCycle lifeCycle_{*this};
  std::unique_ptr<TDisplayForm> displayForm_;
  TTrayStatus trayStatus_;
  // A display call has been found stuck and has not come back since.
  bool libraryStuck_ = false;
  TDdeInputFilter ddeInputFilter_;
};

// The main window of the process, set before its creation handler runs.
extern TForm1* Form1;

}  // namespace vantorel
