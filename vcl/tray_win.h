// The notification-area icon with its image list and popup menu. The icon lives on a
// hidden top-level window of its own: it keeps answering while a modal window has
// disabled the main window, and it hears the TaskbarCreated broadcast that tells
// that Explorer has restarted and lost every icon.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/messages_win.h"
#include "core/system_calls_win.h"

namespace vantorel {

// The shell tells the tray window of mouse and keyboard events on the icon by
// kTrayCallbackMessage (core/messages_win.h): with the notification behaviour of
// version 4 the event and the icon's id in lParam (low and high word) and the anchor
// point in wParam; with version 3 (and none) the icon's id in wParam and the event in
// lParam.
constexpr UINT kTrayIconId = 1;
// The notification behaviour asked for: Vista and later know version 4, XP 3. Both
// report Enter and Space on the icon (NIN_KEYSELECT) and the menu keys
// (WM_CONTEXTMENU) as such; without either, every key came as the right button.
constexpr UINT kTrayVersionVista = NOTIFYICON_VERSION_4;
constexpr UINT kTrayVersionXp = NOTIFYICON_VERSION;
constexpr UINT kTrayNoVersion = 0;
// How long XP shows a balloon (later systems follow the user's own setting).
constexpr UINT kTrayBalloonTimeoutMs = 30000;
// While the shell refuses the icon (busy at logon), the add is tried again every
// second for a minute; TaskbarCreated adds it later still.
constexpr UINT_PTR kTrayAddRetryTimerId = 1;
constexpr UINT kTrayAddRetryIntervalMs = 1000;
constexpr DWORD kTrayAddRetryForMs = 60000;

// An icon handle of our own, destroyed once.
class TIcon {
 public:
  TIcon() = default;
  explicit TIcon(HICON icon) : icon_(icon) {}
  HICON Get() const { return icon_.get(); }
  explicit operator bool() const { return icon_ != nullptr; }

 private:
  struct TDestroy {
    void operator()(HICON icon) const { DestroyIcon(icon); }
  };
  std::unique_ptr<std::remove_pointer_t<HICON>, TDestroy> icon_;
};

// A list of images of one size; the tray icon shows its first.
class TImageList {
 public:
  bool Create(int width, int height);
  // Adds a copy of the icon; false when it could not be added.
  bool AddIcon(HICON icon);
  int Count() const;
  // A new icon drawn from image `index`; empty when there is no such image.
  TIcon GetIcon(int index) const;
  HIMAGELIST Handle() const { return list_.get(); }

 private:
  struct TDestroy {
    void operator()(HIMAGELIST list) const { ImageList_Destroy(list); }
  };
  std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, TDestroy> list_;
};

// A popup menu of command items, each with its click handler. A check item asks
// whether it is ticked each time the menu opens, so that the tick shows how things
// are then, whatever changed them meanwhile.
class TPopupMenu {
 public:
  bool AddItem(UINT id, const wchar_t* caption, std::function<void()> onClick);
  bool AddCheckItem(UINT id, const wchar_t* caption, std::function<bool()> isChecked,
                    std::function<void()> onClick);
  bool AddSeparator();
  // Ticks or clears each check item as its question answers; Track does it first.
  void UpdateChecks();
  // Opens the menu at a screen point for `owner`; the picked item's id, or 0.
  UINT Track(HWND owner, POINT at);
  // Runs the handler of the item with this id.
  void Click(UINT id);
  HMENU Handle() const { return menu_.get(); }

 private:
  struct TItem {
    UINT id;
    std::function<void()> onClick;
    std::function<bool()> isChecked;  // empty for a plain item
  };
  bool Append(UINT flags, UINT id, const wchar_t* caption);

  struct TDestroy {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
  };
  std::unique_ptr<std::remove_pointer_t<HMENU>, TDestroy> menu_;
  std::vector<TItem> items_;
};

// Windows Vista or later, Windows 7 or later, as the system says of itself.
bool WindowsVistaOrLater();
bool Windows7OrLater();

// The tray icon: added by Show, removed by Hide, at the end of the session and when
// the object goes away. A double-click with any button, or Enter or Space on the
// selected icon, restores the program; the release of the right button opens the
// popup menu at the pointer, the menu keys at the icon (and the keyboard's focus goes
// back to the notification area when it closes); each through Deferral, so that none
// runs inside a call that dispatches messages. A single left click does nothing.
// Its window lives as long as the object: a WM_CLOSE (taskkill without /f sends one
// to every top-level window) is the program's close request, not the window's end.
class TTrayIcon {
 public:
  using TNotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
  using TSystemCheck = bool (*)();
  using TIconRect = TShell_NotifyIconGetRect;
  using TFindIconRect = TIconRect (*)();
  using TTickCount = DWORD(WINAPI*)();
  using TSetForeground = BOOL(WINAPI*)(HWND);
  using TFlash = BOOL(WINAPI*)(PFLASHWINFO);
  // What the icon asks of the system; a test may record the calls or pretend.
  struct TSeams {
    // How the icon reaches the shell.
    TNotifyIcon ShellNotifyIcon;
    // Whether the system is Windows Vista or later. Older ones (XP) refuse icon data
    // of the full size and take only the size that XP knows.
    TSystemCheck SystemIsVistaOrLater;
    // Windows 7 or later: a notification may ask to respect the user's quiet time.
    TSystemCheck SystemIsWindows7OrLater;
    // Where the shell shows the icon: Shell_NotifyIconGetRect of Windows 7 and later,
    // from the table of functions looked up at run time (null where the system has
    // none).
    TFindIconRect FindIconRect;
    // The clock of the add's retries.
    TTickCount TickCount;
    // How a window of the program comes to the front, and how one that may not is
    // flashed.
    TSetForeground SetForeground;
    TFlash Flash;
  };
  static TSeams Seams;

  // Brings a window of the program to the front. Windows refuses when the program
  // has lost the right to take the foreground (an action carried out seconds after
  // the click that asked for it); the window then flashes, its caption and its
  // taskbar button, until the user brings it up. False when refused.
  static bool BringToFront(HWND window);

  TTrayIcon() = default;
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;
  ~TTrayIcon();

  // Creates the tray window and adds the icon. `menu` must outlive the icon.
  bool Show(const wchar_t* hint, TIcon icon, TPopupMenu* menu, std::function<void()> onRestore);
  void Hide();
  // What a WM_CLOSE to the tray window does; nothing when unset.
  void SetCloseRequest(std::function<void()> onClose) { onClose_ = std::move(onClose); }
  // The icon is in the notification area (the shell accepted it).
  bool Visible() const { return added_; }
  // The hidden window that receives the shell's messages.
  HWND Handle() const { return window_; }
  // Brings the program up, as a double-click on the icon does.
  void Restore();
  // The tooltip; the shell is told only of a change.
  void SetTip(const std::wstring& tip);
  const std::wstring& Tip() const { return hint_; }
  // A notification of the icon (a balloon; a toast on Windows 10 and 11) with the
  // warning icon. While the shell does not have the icon it waits for the add.
  bool ShowBalloon(const std::wstring& title, const std::wstring& text);
  // Takes the notification away (a toast out of the Action Center too); one still
  // waiting for the add is dropped.
  void RemoveBalloon();
  // The notification behaviour that the shell took for the icon (kTrayNoVersion when
  // it took none).
  UINT Version() const { return version_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool CreateTrayWindow();
  // Adds the icon, or brings an icon the shell still has up to date; on refusal the
  // retries start.
  bool Add();
  void StartRetries();
  void StopRetries();
  void OnRetryTimer();
  void SetVersion();
  void OnIconEvent(UINT event, const POINT* anchor);
  // The menu's place when a key opened it: the shell's anchor (version 4), else the
  // icon's place, else the pointer.
  POINT KeyboardMenuPoint(const POINT* anchor) const;
  void ShowPopup(POINT at, bool fromKeyboard);
  void RestoreWhenFree();
  void ShowPopupWhenFree(POINT at, bool fromKeyboard);
  bool SendBalloon();
  // The icon's data for an add (`forAdd`) or any other call.
  NOTIFYICONDATAW IconData(bool forAdd = false) const;
  // A modify's data: the tip always, and the given fields.
  NOTIFYICONDATAW ModifyData(UINT flags) const;
  UINT ShowTipFlag(bool forAdd) const;

  HWND window_ = nullptr;
  UINT taskbarCreated_ = 0;
  // Shown and not hidden since: the icon belongs in the notification area, and
  // Hide deletes it whatever the shell last answered.
  bool wanted_ = false;
  bool added_ = false;
  bool retrying_ = false;
  DWORD retriesFrom_ = 0;
  bool popupOpen_ = false;
  UINT version_ = kTrayNoVersion;
  // With a version, a click's release is followed by its own NIN_SELECT (left) or
  // WM_CONTEXTMENU (right): that one is the mouse's, not a key's, and does nothing.
  UINT mouseEcho_ = 0;
  struct TBalloon {
    std::wstring title;
    std::wstring text;
  };
  std::optional<TBalloon> balloon_;  // waiting for the shell to take the icon
  std::wstring hint_;
  TIcon icon_;
  TPopupMenu* menu_ = nullptr;
  std::function<void()> onRestore_;
  std::function<void()> onClose_;
};

}  // namespace vantorel
