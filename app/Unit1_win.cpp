// The main window's controls and messages, and what the tray icon does to it.
#include "app/Unit1.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "about/Unit3.h"
#include "app/display_window_win.h"
#include "app/resource.h"
#include "app/single_instance_win.h"
#include "app/startup_shortcut_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "tbalancer/poll.h"
#include "vcl/program_win.h"
#include "vcl/wide_text_win.h"
#include "vfd/pass_status.h"

namespace vantorel {

TForm1* Form1 = nullptr;

// The values' lives allow this much from one pass to the next.
static_assert(kPollIntervalMs < kPassGapMs,
              "the poll timer's period fits in the gap between passes");

namespace {

constexpr int kClientWidth = 400;
constexpr int kClientHeight = 311;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr wchar_t kCaption[] = L"Vantorel 1.0";

constexpr wchar_t kTrayHint[] = L"Vantorel";
constexpr wchar_t kShowDisplay1Caption[] = L"Show &display";
constexpr wchar_t kStartWithWindows1Caption[] = L"Start with &Windows";
constexpr wchar_t kCannotCreateDisplayWindow[] = L"Cannot create the display window.";
constexpr wchar_t kClose1Caption[] = L"&Close";
constexpr int kTrayImage = 0;

// Panel 0 is 200 pixels wide; panel 1 reaches the bar's right edge.
constexpr int kLinkPanelRight = 200;
constexpr int kToRightEdge = -1;

// The low four bits of a system command are the system's own.
constexpr WPARAM kSysCommandMask = 0xFFF0;

constexpr int kCheckBox1 = ControlIndex(L"CheckBox1");
constexpr int kEdit3 = ControlIndex(L"Edit3");
constexpr int kUpDown1 = ControlIndex(L"UpDown1");
constexpr int kStatusBar1 = ControlIndex(L"StatusBar1");
constexpr int kButton1 = ControlIndex(L"Button1");
constexpr int kButton2 = ControlIndex(L"Button2");
static_assert(kCheckBox1 >= 0 && ControlIndex(L"CheckBox20") == kCheckBox1 + kDisplayItemCount - 1,
              "the twenty check boxes stand together in the control table");
static_assert(kEdit3 >= 0 && kUpDown1 >= 0 && kStatusBar1 >= 0 && kButton1 >= 0 && kButton2 >= 0,
              "every control the window works with is in the control table");

// The tick that the rest of the program goes by: it neither jumps nor stops.
std::chrono::milliseconds TickNow() { return std::chrono::milliseconds(GetTickCount64()); }

// Any thread: the display library's gate tells the window.
void PostLibraryWatch(void* window) {
  PostMessageW(static_cast<HWND>(window), kLibraryWatchMessage, 0, 0);
}

bool IsCheckBox(int index) { return index >= kCheckBox1 && index < kCheckBox1 + kDisplayItemCount; }

int ClampToDelayRange(int position) { return std::clamp(position, kDelayMin, kDelayMax); }

}  // namespace

TForm1::TForm1() = default;

TForm1::~TForm1() {
  SetStatusTextWindow(nullptr);
  VfdLibrary.SetCallWatch(nullptr, nullptr);
  StopFilteringInput();
  // What waits would reach this window's handlers after it has gone.
  SetDdeExchangeEndedHandler(nullptr);
  Deferral.Detach();
  // The controls go before the italic font that one of them uses.
  if (Handle()) DestroyWindow(Handle());
}

bool TForm1::Create() {
  const TFormDesign design{
      kMainWindowClass, kCaption, kClientWidth, kClientHeight,
      kFormStyle,       0,        false,        MAKEINTRESOURCEW(IDI_VANTOREL)};
  return CreateForm(design, nullptr);
}

// --- Creation ------------------------------------------------------------------------

bool TForm1::CreateControls() {
  italicFont_ = CreateItalicFormFont();
  hintWindow_ = CreateHintWindow(Handle());
  for (int index : ControlCreationOrder(kMainWindowControls)) {
    const TControlDesign& design = kMainWindowControls[static_cast<std::size_t>(index)];
    HFONT font = design.italic && italicFont_ ? italicFont_.get() : Font();
    HWND control = CreateControl(design, ControlId(index), Handle(), font);
    if (!control) return false;
    controls_[static_cast<std::size_t>(index)] = control;
    if (design.hint && hintWindow_) AddHint(hintWindow_, Handle(), control, design.hint);
  }
  // Every display item starts selected.
  for (int box = 1; box <= kDisplayItemCount; ++box) {
    SendMessageW(Control(kCheckBox1 + box - 1), BM_SETCHECK, BST_CHECKED, 0);
  }
  SetUpDelayControl();
  SetUpStatusBar();
  return true;
}

void TForm1::SetUpDelayControl() {
  HWND upDown = Control(kUpDown1);
  SendMessageW(upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Control(kEdit3)), 0);
  // Attaching moves the arrows to the box's right edge and narrows the box; the
  // form's rectangles are the result of that, so both go back to them.
  for (int index : {kEdit3, kUpDown1}) {
    const TDesignRect place =
        ScaledRect(kMainWindowControls[static_cast<std::size_t>(index)].Rect());
    SetWindowPos(Control(index), nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendMessageW(upDown, UDM_SETRANGE32, kDelayMin, kDelayMax);
  UDACCEL step{0, kDelayStep};
  SendMessageW(upDown, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
  SendMessageW(upDown, UDM_SETPOS32, 0, kDelayDefaultPosition);
}

void TForm1::SetUpStatusBar() {
  int parts[] = {ScaledPixels(kLinkPanelRight), kToRightEdge};
  SendMessageW(Control(kStatusBar1), SB_SETPARTS, std::size(parts),
               reinterpret_cast<LPARAM>(parts));
}

void TForm1::SetUpTrayIcon() {
  // The small-icon size that the system asks for: 16 pixels at 96 pixels per inch, more
  // on a screen set to more.
  const int width = GetSystemMetrics(SM_CXSMICON);
  const int height = GetSystemMetrics(SM_CYSMICON);
  ImageList1.Create(width, height);
  // The program's own picture; the system's application icon where the program
  // carries none (a test program).
  const TIcon picture(static_cast<HICON>(LoadImageW(
      Application.Instance(), MAKEINTRESOURCEW(IDI_VANTOREL), IMAGE_ICON, width, height, 0)));
  if (!ImageList1.AddIcon(picture.Get())) ImageList1.AddIcon(LoadIconW(nullptr, IDI_APPLICATION));
  PopupMenu1.AddCheckItem(
      kShowDisplay1Id, kShowDisplay1Caption, [this] { return ShowDisplay1Checked(); },
      [this] { ShowDisplay1Click(); });
  PopupMenu1.AddCheckItem(
      kStartWithWindows1Id, kStartWithWindows1Caption,
      [this] { return StartWithWindows1Checked(); }, [this] { StartWithWindows1Click(); });
  PopupMenu1.AddSeparator();
  PopupMenu1.AddItem(kClose1Id, kClose1Caption, [this] { AskToClose([this] { Close1Click(); }); });
  // A close sent to the tray's window (taskkill sends one to every top-level window)
  // is the same request as the menu's "&Close".
  TrayIcon1.SetCloseRequest([this] { AskToClose([this] { Close1Click(); }); });
  // Refused when the shell is not there or busy: it is tried again, and
  // TaskbarCreated adds it when the shell comes.
  TrayIcon1.Show(kTrayHint, ImageList1.GetIcon(kTrayImage), &PopupMenu1,
                 [this] { TrayIcon1Restore(); });
}

// --- Handlers ------------------------------------------------------------------------

void TForm1::CheckBox1Click() {
  for (int box = 1; box <= kDisplayItemCount; ++box) {
    SharedState.DisplayItem[static_cast<std::size_t>(box - 1)] = CheckBoxChecked(box);
  }
}

void TForm1::Edit3Change() {
  // The up-down reads the edit box: a whole number from 1 to 50 becomes its position;
  // any other text keeps the last valid position, which it returns with its error
  // flag set. Either way the position is what counts.
  BOOL invalidText = FALSE;
  const LRESULT position =
      SendMessageW(Control(kUpDown1), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&invalidText));
  SharedState.DisplayDelay = static_cast<std::int16_t>(position);
}

void TForm1::Button1Click() { GoToTray(); }

void TForm1::Button2Click() {
  Deferral.Run({kDeferAbout}, [] {
    if (Form3) Form3->ShowModal();
  });
}

void TForm1::TrayIcon1Restore() { Show(); }

bool TForm1::StartWithWindows1Checked() const { return StartsWithWindows(ProgramPath()); }

void TForm1::StartWithWindows1Click() {
  Deferral.Run({kDeferStartWithWindows}, [this] { ToggleStartWithWindows(); });
}

void TForm1::ToggleStartWithWindows() {
  std::wstring error;
  const bool done = StartWithWindows1Checked() ? RemoveStartupShortcut(&error)
                                               : PlaceStartupShortcut(ProgramPath(), &error);
  // The tick is read from the Startup folder when the menu opens: after a failure it
  // shows what is there, as it was.
  if (!done) Application.ShowException(error);
}

void TForm1::AskToClose(std::function<void()> close) {
  // The log-off query and the suspend notice are not put off: Windows waits for their
  // answers. The user's close may wait the few milliseconds, and a failed save then
  // asks its question outside the exchange.
  Deferral.Run({kDeferClose}, std::move(close));
}

void TForm1::FilterInputDuringDdeCalls() {
  ddeInputFilter_.Install();
  SetPassEndQuestion([] { return Deferral.Waiting(); });
}

void TForm1::StopFilteringInput() {
  SetPassEndQuestion(nullptr);
  ddeInputFilter_.Remove();
}

bool TForm1::ShowDisplay1Checked() const { return displayForm_ && displayForm_->Visible(); }

void TForm1::ShowDisplay1Click() {
  if (ShowDisplay1Checked()) {
    displayForm_->Hide();
    return;
  }
  if (!displayForm_) {
    auto form = std::make_unique<TDisplayForm>();
    if (!form->Create()) {
      Application.ShowException(kCannotCreateDisplayWindow);
      return;
    }
    displayForm_ = std::move(form);
    displayForm_->SetLibraryStuck(libraryStuck_);
  }
  displayForm_->Show();
  // Hidden while minimised, it comes back as it was left: bring it up.
  if (IsIconic(displayForm_->Handle())) ShowWindow(displayForm_->Handle(), SW_RESTORE);
  TTrayIcon::BringToFront(displayForm_->Handle());
}

void TForm1::GoToTray() {
  // The window carries the program's taskbar entry: hiding it hides both.
  Hide();
}

// --- For loading the settings ------------------------------------------------------

void TForm1::SetCheckBoxChecked(int box, bool checked) {
  if (box < 1 || box > kDisplayItemCount || CheckBoxChecked(box) == checked) return;
  SendMessageW(Control(kCheckBox1 + box - 1), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED,
               0);
  CheckBox1Click();
}

bool TForm1::CheckBoxChecked(int box) const {
  if (box < 1 || box > kDisplayItemCount) return false;
  HWND control = Control(kCheckBox1 + box - 1);
  return control && SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TForm1::SetUpDownPosition(std::int16_t position) {
  // Before the first showing the position waits, unchecked, and the edit box keeps
  // its text; the first showing applies it.
  if (!shown_) {
    pendingPosition_ = position;
    return;
  }
  // The up-down rewrites the edit box, and Edit3Change follows.
  SendMessageW(Control(kUpDown1), UDM_SETPOS32, 0, ClampToDelayRange(position));
}

void TForm1::OnFirstShowing() {
  // The up-down takes up its range and the loaded position, brought into the range;
  // the edit box shows it, and from here on DisplayDelay follows what it shows.
  HWND upDown = Control(kUpDown1);
  SendMessageW(upDown, UDM_SETRANGE32, kDelayMin, kDelayMax);
  SendMessageW(upDown, UDM_SETPOS32, 0, ClampToDelayRange(pendingPosition_));
  shown_ = true;
  Edit3Change();
}

// --- Messages ----------------------------------------------------------------------

void TForm1::OnCommand(int id, int code) {
  const int index = ControlIndexOfId(id);
  if (IsCheckBox(index)) {
    if (code == BN_CLICKED) CheckBox1Click();
  } else if (index == kEdit3) {
    // The edit box changes before the first showing only while the window is built.
    if (code == EN_CHANGE && shown_) Edit3Change();
  } else if (code == BN_CLICKED && index == kButton1) {
    Button1Click();
  } else if (code == BN_CLICKED && index == kButton2) {
    Button2Click();
  }
  // IDOK and IDCANCEL, which Enter and Escape send, do nothing: the form has no
  // default and no cancel button.
}

void TForm1::SaveFocus() {
  HWND focus = GetFocus();
  if (focus && IsChild(Handle(), focus)) focus_ = focus;
}

void TForm1::RestoreFocus() {
  SetFocus(focus_ && IsChild(Handle(), focus_) ? focus_ : Control(kCheckBox1));
}

void TForm1::ApplyPendingStatusTexts() {
  const TStatusMailbox::TPending pending = StatusMailbox().Take();
  const std::optional<TAlarmReport> alarm = StatusMailbox().TakeAlarm();
  ShowStatusTexts(pending);
  const TAlarmNotice notice = alarm ? trayStatus_.SetAlarm(*alarm) : TAlarmNotice{};
  ShowTrayTip();
  ShowAlarmNotice(notice);
}

// Inline, as SetStatusPanel: called from this file only, they cost no calls.
void TForm1::ShowStatusTexts(const TStatusMailbox::TPending& pending) {
  for (int panel = 0; panel < kStatusPanelCount; ++panel) {
    const std::optional<std::string>& text = pending[static_cast<std::size_t>(panel)];
    if (!text) continue;
    // A display call that hangs is told in panel 1 until it comes back.
    SetStatusPanel(
        panel, panel == kDisplayStatusPanel && libraryStuck_ ? kCannotWriteToVfd : text->c_str());
    trayStatus_.SetStatusText(panel, *text);
  }
}

void TForm1::SetStatusPanel(int panel, const char* text) {
  // Single-byte texts in the Windows code page.
  SendMessageA(Control(kStatusBar1), SB_SETTEXTA, static_cast<WPARAM>(panel),
               reinterpret_cast<LPARAM>(text));
}

void TForm1::ShowTrayTip() {
  // Told to the shell only when it changed: no flicker from one pass to the next.
  TrayIcon1.SetTip(Widen1252(trayStatus_.Tip()));
}

void TForm1::ShowAlarmNotice(const TAlarmNotice& notice) {
  switch (notice.Action) {
    case TAlarmNotice::TAction::Raise:
      TrayIcon1.ShowBalloon(Widen1252(kAlarmNoticeTitle), Widen1252(notice.Text));
      break;
    case TAlarmNotice::TAction::Remove:
      TrayIcon1.RemoveBalloon();
      break;
    case TAlarmNotice::TAction::None:
      break;
  }
}

void TForm1::AttachLibraryWatch() {
  VfdLibrary.SetClock(&TickNow);
  VfdLibrary.SetCallWatch(&PostLibraryWatch, Handle());
}

void TForm1::WatchDisplayLibrary(TVfdLibrary::TLook look) {
  const TVfdLibrary::TCallLook found = VfdLibrary.LookAtCall(look);
  if (found.LookAgainIn) {
    // Setting the same id again moves the time due; the system rounds a very short
    // one up to its shortest, and a little late costs nothing.
    SetTimer(Handle(), kLibraryWatchTimerId, static_cast<UINT>(found.LookAgainIn->count()),
             nullptr);
  } else {
    KillTimer(Handle(), kLibraryWatchTimerId);
  }
  ShowLibraryStuck(found.Stuck);
}

void TForm1::ShowLibraryStuck(bool stuck) {
  if (stuck == libraryStuck_) return;
  libraryStuck_ = stuck;
  trayStatus_.SetLibraryStuck(stuck);
  ShowTrayTip();
  // Back to the worker's last word when the call has come back.
  SetStatusPanel(kDisplayStatusPanel, trayStatus_.CannotWrite() ? kCannotWriteToVfd : "");
  if (displayForm_) displayForm_->SetLibraryStuck(stuck);
}

// Each kind of message to its handler, grouped by what it is about; what a handler
// does not take goes on to the form's own handling.
LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A second start of the program asks this one to come up.
  if (message == BringUpMessage()) return OnBringUp();
  switch (message) {
    case WM_CREATE:
      return OnCreate() ? 0 : -1;
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_DRAWITEM:
    case WM_SYSCOLORCHANGE:
      return OnControlMessage(message, wParam, lParam);
    case WM_SYSCOMMAND:
    case WM_SIZE:
      return OnTrayMessage(message, wParam, lParam);
    case WM_WINDOWPOSCHANGING:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
      return OnShowingMessage(message, wParam, lParam);
    case WM_TIMER:
      return OnTimer(wParam);
    case kLibraryWatchMessage:
    case kPollNowMessage:
    case kRunDeferredMessage:
    case kStatusTextMessage:
      return OnProgramMessage(message, wParam, lParam);
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
    case WM_POWERBROADCAST:
      return OnSessionMessage(message, wParam, lParam);
    default:
      return TForm::HandleMessage(message, wParam, lParam);
  }
}

LRESULT TForm1::OnControlMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // Labels and check boxes lie on the button face.
      const auto dc = reinterpret_cast<HDC>(wParam);
      SetBkMode(dc, TRANSPARENT);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DRAWITEM:
      // The bevels: their frame is their border, and inside there is nothing to draw.
      return TRUE;
    case WM_SYSCOLORCHANGE:
      // The status bar and the up-down learn of the new colours only from here.
      ForwardSysColorChange(Handle(), hintWindow_, wParam, lParam);
      return 0;
    default:
      return TForm::HandleMessage(message, wParam, lParam);
  }
}

LRESULT TForm1::OnTrayMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The minimise button sends the program to the tray.
      if ((wParam & kSysCommandMask) != SC_MINIMIZE) break;
      GoToTray();
      return 0;
    case WM_SIZE:
      // Minimised by other means (all windows at once, for instance): to the tray too.
      if (wParam == SIZE_MINIMIZED) GoToTray();
      return 0;
    default:
      break;
  }
  return TForm::HandleMessage(message, wParam, lParam);
}

LRESULT TForm1::OnBringUp() {
  Deferral.Run({kDeferTrayRestore}, [this] { TrayIcon1.Restore(); });
  return 0;
}

LRESULT TForm1::OnShowingMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_WINDOWPOSCHANGING: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!shown_ && (position->flags & SWP_SHOWWINDOW)) OnFirstShowing();
      return TForm::HandleMessage(message, wParam, lParam);
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        SaveFocus();
      } else if (!HIWORD(wParam)) {
        RestoreFocus();
      }
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    default:
      return TForm::HandleMessage(message, wParam, lParam);
  }
}

LRESULT TForm1::OnTimer(WPARAM id) {
  if (id == Timer1.Id()) Timer1Timer();
  if (id == ReturnTimer.Id()) lifeCycle_.RetryTick();
  if (id == kLibraryWatchTimerId) {
    KillTimer(Handle(), kLibraryWatchTimerId);
    WatchDisplayLibrary(TVfdLibrary::TLook::WhenDue);
  }
  return 0;
}

LRESULT TForm1::OnProgramMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kLibraryWatchMessage:
      WatchDisplayLibrary(TVfdLibrary::TLook::WhenDue);
      return 0;
    case kPollNowMessage:
      Timer1Timer();
      return 0;
    case kRunDeferredMessage:
      Deferral.RunNext();
      return 0;
    case kStatusTextMessage:
      ApplyPendingStatusTexts();
      // A pass's report: its calls have come back.
      WatchDisplayLibrary(TVfdLibrary::TLook::AfterActivity);
      return 0;
    default:
      return TForm::HandleMessage(message, wParam, lParam);
  }
}

LRESULT TForm1::OnSessionMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      // The close box, Alt+F4, a close from another program.
      AskToClose([this] { Close(); });
      return 0;
    case WM_QUERYENDSESSION:
      // Windows is ending the session: the close request runs, each time it asks, and
      // the answer is yes at once, also when the settings could not be saved (no box
      // is shown then). Display and poll stay down until the session ends or the end
      // is cancelled.
      RunCloseRequest(TDownReason::Session);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        TrayIcon1.Hide();
        Application.Terminate();
      } else {
        // Cancelled (another program refused, or the user did): carry on as before.
        lifeCycle_.Release(TDownReason::Session);
      }
      return 0;
    case WM_POWERBROADCAST:
      // Windows sends it to every top-level window; this one handles it for the
      // program (the tray's window and the About window leave it alone). Every notice
      // is answered yes: a sleep is never refused or delayed (XP's query included).
      OnPowerBroadcast(wParam);
      return TRUE;
    default:
      return TForm::HandleMessage(message, wParam, lParam);
  }
}

}  // namespace vantorel
