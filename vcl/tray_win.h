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
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantorel {

// What the tray window receives from the shell for mouse events over the icon.
constexpr UINT kTrayCallbackMessage = WM_APP + 2;
constexpr UINT kTrayIconId = 1;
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

// Windows Vista or later, as the system says of itself.
bool WindowsVistaOrLater();

// The tray icon: added by Show, removed by Hide, at the end of the session and when
// the object goes away. A double-click with any button restores the program; the
// release of the right button opens the popup menu; both through Deferral, so that
// neither runs inside a call that dispatches messages. Its window lives as long as the
// object: a WM_CLOSE (taskkill without /f sends one to every top-level window) is
// the program's close request, not the window's end.
class TTrayIcon {
 public:
  // How the icon reaches the shell; a test may record the calls instead.
  using TNotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
  static TNotifyIcon ShellNotifyIcon;
  // Whether the system is Windows Vista or later. Older ones (XP) refuse icon data of
  // the full size and take only the size that XP knows. A test may pretend either.
  using TSystemCheck = bool (*)();
  static TSystemCheck SystemIsVistaOrLater;
  // The clock of the add's retries; a test may move it on.
  using TTickCount = DWORD(WINAPI*)();
  static TTickCount TickCount;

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
  void OnIconMouse(UINT mouseMessage);
  void ShowPopup();
  NOTIFYICONDATAW IconData() const;

  HWND window_ = nullptr;
  UINT taskbarCreated_ = 0;
  // Shown and not hidden since: the icon belongs in the notification area, and
  // Hide deletes it whatever the shell last answered.
  bool wanted_ = false;
  bool added_ = false;
  bool retrying_ = false;
  DWORD retriesFrom_ = 0;
  bool popupOpen_ = false;
  std::wstring hint_;
  TIcon icon_;
  TPopupMenu* menu_ = nullptr;
  std::function<void()> onRestore_;
  std::function<void()> onClose_;
};

}  // namespace vantorel
