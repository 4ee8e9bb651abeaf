#include "vcl/tray_win.h"

#include <cstddef>
#include <exception>
#include <iterator>

#include <windowsx.h>

#include "vcl/deferral_win.h"
#include "vcl/forms_win.h"
#include "vcl/message_filter_win.h"
#include "vcl/wide_text_win.h"

namespace vantorel {

namespace {

constexpr wchar_t kTrayWindowClass[] = L"Vantorel.TrayIcon";
constexpr wchar_t kTrayWindowTitle[] = L"Vantorel";
// Broadcast by Explorer when it starts, for instance after a crash.
constexpr wchar_t kTaskbarCreated[] = L"TaskbarCreated";
constexpr UINT kImageListFlags = ILC_COLOR32 | ILC_MASK;
constexpr int kImageListGrowth = 0;
constexpr UINT kPopupFlags =
    TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY;
constexpr UINT kNoCommand = 0;
constexpr DWORD kVistaMajorVersion = 6;
constexpr DWORD kWindows7MinorVersion = 1;

bool WindowsAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  DWORDLONG condition = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION, condition) != FALSE;
}

// Copies as much of the text as the field holds, always ending it.
template <std::size_t N>
void CopyField(const std::wstring& text, wchar_t (&field)[N]) {
  const std::size_t length = text.copy(field, N - 1);
  field[length] = L'\0';
}

// The window the user last worked in, if it can take the foreground: the main
// window, or the modal window that has disabled it.
HWND ProgramActiveWindow() {
  const TForm* main = Application.MainForm;
  if (!main || !main->Handle()) return nullptr;
  HWND window = GetLastActivePopup(main->Handle());
  return window && IsWindowVisible(window) && IsWindowEnabled(window) ? window : nullptr;
}

}  // namespace

TTrayIcon::TSeams TTrayIcon::Seams = {
    &Shell_NotifyIconW, &WindowsVistaOrLater, &Windows7OrLater, &FindShell_NotifyIconGetRect,
    &GetTickCount,      &SetForegroundWindow, &FlashWindowEx};

bool WindowsVistaOrLater() { return WindowsAtLeast(kVistaMajorVersion, 0); }

bool Windows7OrLater() { return WindowsAtLeast(kVistaMajorVersion, kWindows7MinorVersion); }

// --- TImageList -------------------------------------------------------------------

bool TImageList::Create(int width, int height) {
  constexpr int kInitialCount = 1;
  list_.reset(ImageList_Create(width, height, kImageListFlags, kInitialCount, kImageListGrowth));
  return list_ != nullptr;
}

bool TImageList::AddIcon(HICON icon) {
  return list_ && icon && ImageList_AddIcon(list_.get(), icon) >= 0;
}

int TImageList::Count() const { return list_ ? ImageList_GetImageCount(list_.get()) : 0; }

TIcon TImageList::GetIcon(int index) const {
  if (index < 0 || index >= Count()) return TIcon();
  return TIcon(ImageList_GetIcon(list_.get(), index, ILD_NORMAL));
}

// --- TPopupMenu -------------------------------------------------------------------

bool TPopupMenu::Append(UINT flags, UINT id, const wchar_t* caption) {
  if (!menu_) menu_.reset(CreatePopupMenu());
  return menu_ && AppendMenuW(menu_.get(), flags, id, caption);
}

bool TPopupMenu::AddItem(UINT id, const wchar_t* caption, std::function<void()> onClick) {
  if (!Append(MF_STRING, id, caption)) return false;
  items_.push_back({id, std::move(onClick), nullptr});
  return true;
}

bool TPopupMenu::AddCheckItem(UINT id, const wchar_t* caption, std::function<bool()> isChecked,
                              std::function<void()> onClick) {
  if (!Append(MF_STRING | MF_UNCHECKED, id, caption)) return false;
  items_.push_back({id, std::move(onClick), std::move(isChecked)});
  return true;
}

bool TPopupMenu::AddSeparator() { return Append(MF_SEPARATOR, 0, nullptr); }

void TPopupMenu::UpdateChecks() {
  if (!menu_) return;
  for (const TItem& item : items_) {
    if (!item.isChecked) continue;
    const UINT state = item.isChecked() ? MF_CHECKED : MF_UNCHECKED;
    CheckMenuItem(menu_.get(), item.id, MF_BYCOMMAND | state);
  }
}

UINT TPopupMenu::Track(HWND owner, POINT at) {
  if (!menu_) return kNoCommand;
  UpdateChecks();
  const BOOL picked = TrackPopupMenu(menu_.get(), kPopupFlags, at.x, at.y, 0, owner, nullptr);
  // Lets the menu close at the next click elsewhere, also the next time it opens.
  PostMessageW(owner, WM_NULL, 0, 0);
  return static_cast<UINT>(picked);
}

void TPopupMenu::Click(UINT id) {
  for (const TItem& item : items_) {
    if (item.id != id || !item.onClick) continue;
    const std::function<void()> onClick = item.onClick;
    onClick();
    return;
  }
}

// --- TTrayIcon --------------------------------------------------------------------

TTrayIcon::~TTrayIcon() {
  Hide();
  if (window_) DestroyWindow(window_);
}

bool TTrayIcon::Show(const wchar_t* hint, TIcon icon, TPopupMenu* menu,
                     std::function<void()> onRestore) {
  hint_ = hint;
  icon_ = std::move(icon);
  menu_ = menu;
  onRestore_ = std::move(onRestore);
  wanted_ = true;
  if (!window_ && !CreateTrayWindow()) return false;
  if (added_) {
    NOTIFYICONDATAW data = IconData();
    return Seams.ShellNotifyIcon(NIM_MODIFY, &data) != FALSE;
  }
  return Add();
}

void TTrayIcon::Hide() {
  StopRetries();
  // The shell may hold the icon although it refused the last add or modify (one
  // that timed out at logon, say): deleting one that is not there does no harm.
  const bool shown = wanted_ || added_;
  wanted_ = false;
  added_ = false;
  version_ = kTrayNoVersion;
  balloon_.reset();
  if (!shown || !window_) return;
  NOTIFYICONDATAW data = IconData();
  Seams.ShellNotifyIcon(NIM_DELETE, &data);
}

bool TTrayIcon::CreateTrayWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{sizeof(existing)};
  if (!GetClassInfoExW(instance, kTrayWindowClass, &existing)) {
    WNDCLASSEXW windowClass{sizeof(windowClass)};
    windowClass.lpfnWndProc = &TTrayIcon::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kTrayWindowClass;
    if (!RegisterClassExW(&windowClass)) return false;
  }
  taskbarCreated_ = RegisterWindowMessageW(kTaskbarCreated);
  // Top-level and never shown; not message-only, or the broadcast would miss it.
  CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, kTrayWindowTitle, WS_POPUP, 0, 0, 0, 0,
                  nullptr, nullptr, instance, this);
  if (!window_) return false;
  // Explorer runs unelevated: without this, an elevated program never hears it.
  if (taskbarCreated_ != 0) AllowMessageFromLowerIntegrity(window_, taskbarCreated_);
  return true;
}

NOTIFYICONDATAW TTrayIcon::IconData(bool forAdd) const {
  NOTIFYICONDATAW data{};
  // The fields used here are all within the XP-sized part.
  data.cbSize = Seams.SystemIsVistaOrLater() ? sizeof(data) : NOTIFYICONDATAW_V3_SIZE;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | ShowTipFlag(forAdd);
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon_.Get();
  // 127 characters and the end on every size used here (64 only before XP's).
  CopyField(hint_, data.szTip);
  return data;
}

NOTIFYICONDATAW TTrayIcon::ModifyData(UINT flags) const {
  NOTIFYICONDATAW data = IconData();
  data.uFlags = flags | NIF_TIP | ShowTipFlag(false);
  return data;
}

UINT TTrayIcon::ShowTipFlag(bool forAdd) const {
  // Version 4 hides the standard tooltip after any add or modify that does not ask
  // for it, and a tip that is not told again stays hidden. An add asks wherever
  // version 4 is to be asked for after it; every other call where it is in force.
  const bool version4 = forAdd ? Seams.SystemIsVistaOrLater() : version_ == kTrayVersionVista;
  return version4 ? NIF_SHOWTIP : 0;
}

void TTrayIcon::SetVersion() {
  // Asked after every add: the shell forgets it with the icon. Version 4 where the
  // system has it, else 3; a shell that takes neither keeps the oldest behaviour.
  NOTIFYICONDATAW data = IconData();
  for (UINT version : {kTrayVersionVista, kTrayVersionXp}) {
    if (version == kTrayVersionVista && !Seams.SystemIsVistaOrLater()) continue;
    data.uVersion = version;
    if (Seams.ShellNotifyIcon(NIM_SETVERSION, &data) != FALSE) {
      version_ = version;
      return;
    }
  }
  version_ = kTrayNoVersion;
}

void TTrayIcon::SetTip(const std::wstring& tip) {
  if (tip == hint_) return;
  hint_ = tip;
  // Not in the notification area: the next add carries it.
  if (!added_) return;
  NOTIFYICONDATAW data = ModifyData(0);
  Seams.ShellNotifyIcon(NIM_MODIFY, &data);
}

bool TTrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text) {
  balloon_ = TBalloon{title, text};
  return added_ && SendBalloon();
}

bool TTrayIcon::SendBalloon() {
  if (!balloon_) return false;
  NOTIFYICONDATAW data = ModifyData(NIF_INFO);
  CopyField(balloon_->title, data.szInfoTitle);
  CopyField(balloon_->text, data.szInfo);
  // No sound of the program's own: the system's notification settings decide.
  data.dwInfoFlags = NIIF_WARNING;
  if (Seams.SystemIsWindows7OrLater()) data.dwInfoFlags |= NIIF_RESPECT_QUIET_TIME;
  data.uTimeout = kTrayBalloonTimeoutMs;
  balloon_.reset();
  return Seams.ShellNotifyIcon(NIM_MODIFY, &data) != FALSE;
}

void TTrayIcon::RemoveBalloon() {
  balloon_.reset();
  if (!added_) return;
  // The notification's flag with an empty text takes the icon's notification away.
  NOTIFYICONDATAW data = ModifyData(NIF_INFO);
  Seams.ShellNotifyIcon(NIM_MODIFY, &data);
}

bool TTrayIcon::Add() {
  NOTIFYICONDATAW data = IconData(true);
  // An add is refused while the shell already has the icon (a TaskbarCreated that
  // came without a restart of Explorer): then the modify keeps it, and the shell
  // keeps the version it had.
  NOTIFYICONDATAW kept = IconData();
  added_ = Seams.ShellNotifyIcon(NIM_ADD, &data) != FALSE ||
           Seams.ShellNotifyIcon(NIM_MODIFY, &kept) != FALSE;
  if (added_) {
    StopRetries();
    SetVersion();
    SendBalloon();
  } else {
    StartRetries();
  }
  return added_;
}

void TTrayIcon::StartRetries() {
  if (retrying_ || !window_) return;
  retrying_ = SetTimer(window_, kTrayAddRetryTimerId, kTrayAddRetryIntervalMs, nullptr) != 0;
  retriesFrom_ = Seams.TickCount();
}

void TTrayIcon::StopRetries() {
  if (!retrying_) return;
  retrying_ = false;
  if (window_) KillTimer(window_, kTrayAddRetryTimerId);
}

void TTrayIcon::OnRetryTimer() {
  if (!retrying_) return;
  if (!wanted_ || Seams.TickCount() - retriesFrom_ >= kTrayAddRetryForMs) {
    StopRetries();
    return;
  }
  Add();
}

void TTrayIcon::OnIconEvent(UINT event, const POINT* anchor) {
  const bool echoes = version_ != kTrayNoVersion;
  switch (event) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      // A single left click does nothing, nor does its NIN_SELECT.
      if (echoes) mouseEcho_ = NIN_SELECT;
      break;
    case WM_LBUTTONDBLCLK:
      if (echoes) mouseEcho_ = NIN_SELECT;
      RestoreWhenFree();
      break;
    case WM_RBUTTONDOWN:
      if (echoes) mouseEcho_ = WM_CONTEXTMENU;
      break;
    case WM_RBUTTONUP: {
      if (echoes) mouseEcho_ = WM_CONTEXTMENU;
      POINT at{};
      GetCursorPos(&at);
      ShowPopupWhenFree(at, false);
      break;
    }
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      RestoreWhenFree();
      break;
    case NIN_SELECT:
    case NIN_KEYSELECT:
      // Enter or Space on the selected icon (NIN_KEYSELECT; Enter sends two).
      if (event == NIN_SELECT && mouseEcho_ == NIN_SELECT) {
        mouseEcho_ = 0;
        break;
      }
      mouseEcho_ = 0;
      RestoreWhenFree();
      break;
    case WM_CONTEXTMENU:
      // Shift+F10 or the menu key.
      if (mouseEcho_ == WM_CONTEXTMENU) {
        mouseEcho_ = 0;
        break;
      }
      mouseEcho_ = 0;
      ShowPopupWhenFree(KeyboardMenuPoint(anchor), true);
      break;
    default:
      break;
  }
}

// Neither runs inside a call that dispatches messages (a DDE exchange): the restore
// may bring up a window, and the menu's loop would hold that call until it closed.
void TTrayIcon::RestoreWhenFree() {
  Deferral.Run({kDeferTrayRestore}, [this] { Restore(); });
}

void TTrayIcon::ShowPopupWhenFree(POINT at, bool fromKeyboard) {
  Deferral.Run({kDeferTrayMenu}, [this, at, fromKeyboard] { ShowPopup(at, fromKeyboard); });
}

POINT TTrayIcon::KeyboardMenuPoint(const POINT* anchor) const {
  if (anchor) return *anchor;
  POINT at{};
  if (const TIconRect iconRect = Seams.FindIconRect ? Seams.FindIconRect() : nullptr) {
    NOTIFYICONIDENTIFIER icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window_;
    icon.uID = kTrayIconId;
    RECT place{};
    if (SUCCEEDED(iconRect(&icon, &place))) {
      at.x = place.left + (place.right - place.left) / 2;
      at.y = place.top + (place.bottom - place.top) / 2;
      return at;
    }
  }
  GetCursorPos(&at);
  return at;
}

void TTrayIcon::Restore() {
  // The main window carries the program's taskbar entry: out of the minimised
  // state first, then shown by the restore handler, then in front.
  const TForm* main = Application.MainForm;
  if (main && main->Handle() && IsIconic(main->Handle())) ShowWindow(main->Handle(), SW_RESTORE);
  if (onRestore_) onRestore_();
  if (HWND active = ProgramActiveWindow()) BringToFront(active);
}

bool TTrayIcon::BringToFront(HWND window) {
  if (Seams.SetForeground(window) != FALSE) return true;
  FLASHWINFO flash{};
  flash.cbSize = sizeof(flash);
  flash.hwnd = window;
  flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
  Seams.Flash(&flash);
  return false;
}

void TTrayIcon::ShowPopup(POINT at, bool fromKeyboard) {
  // One menu at a time: a second release while the menu is open does nothing.
  if (!menu_ || popupOpen_) return;
  // The menu closes at a click elsewhere only while the program is in the foreground.
  // Where Windows refuses it (the shell's grant has lapsed) the menu stays shut; the
  // next click on the icon brings a new grant and opens it.
  HWND active = ProgramActiveWindow();
  if (Seams.SetForeground(active ? active : window_) == FALSE) return;
  popupOpen_ = true;
  const UINT picked = menu_->Track(window_, at);
  popupOpen_ = false;
  // A menu that a key opened gives the keyboard back to the notification area,
  // before the pick runs, so that a window the pick opens takes it from there.
  if (fromKeyboard && added_) {
    NOTIFYICONDATAW data = IconData();
    Seams.ShellNotifyIcon(NIM_SETFOCUS, &data);
  }
  menu_->Click(picked);
}

LRESULT TTrayIcon::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kTrayCallbackMessage) {
    if (version_ == kTrayVersionVista) {
      // The anchor's coordinates are signed: a screen left of or above the main one.
      const POINT anchor{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)};
      if (HIWORD(lParam) == kTrayIconId) OnIconEvent(LOWORD(lParam), &anchor);
    } else if (wParam == kTrayIconId) {
      OnIconEvent(LOWORD(lParam), nullptr);
    }
    return 0;
  }
  if (taskbarCreated_ != 0 && message == taskbarCreated_) {
    // Explorer has started again, without our icon, as a rule.
    if (wanted_) Add();
    return 0;
  }
  switch (message) {
    case WM_ENDSESSION:
      if (wParam) Hide();
      return 0;
    case WM_TIMER:
      if (wParam == kTrayAddRetryTimerId) OnRetryTimer();
      return 0;
    case WM_CLOSE:
      if (onClose_) {
        const std::function<void()> onClose = onClose_;
        onClose();
      }
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

LRESULT CALLBACK TTrayIcon::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* tray = reinterpret_cast<TTrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!tray && message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    tray = static_cast<TTrayIcon*>(create->lpCreateParams);
    tray->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray));
  }
  if (!tray) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    tray->window_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Nothing may escape into Windows: an error in a handler is shown like any other.
  try {
    return tray->HandleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    Application.ShowException(WidenAnsi(error.what()));
  } catch (...) {
    Application.ShowException(L"");
  }
  return 0;
}

}  // namespace vantorel
