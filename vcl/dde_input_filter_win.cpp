#include "vcl/dde_input_filter_win.h"

#include <ddeml.h>

#include <utility>

#include "vcl/deferral_win.h"
#include "vcl/forms_win.h"

namespace vantorel {
namespace {

constexpr wchar_t kHoldClicksProperty[] = L"Vantorel.HoldClicks";
// Longer than any caption of the program's controls.
constexpr int kCaptionCapacity = 256;
// A non-client mouse message and its client twin lie this far apart (WM_NCLBUTTONUP
// and WM_LBUTTONUP, ...).
constexpr UINT kNonClientToClient = WM_LBUTTONUP - WM_NCLBUTTONUP;
// Windows' own loops that may run around an exchange (a pass from a menu's or a move's
// loop): what comes then is that loop's input.
constexpr DWORD kWindowsLoops =
    GUI_INMENUMODE | GUI_INMOVESIZE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE;

// The filter that the thread's hook serves.
TDdeInputFilter* installed = nullptr;

bool IsKeyboard(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

bool IsMouse(UINT message) {
  return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
         (message >= WM_NCMOUSEHOVER && message <= WM_MOUSELEAVE);
}

bool IsAltKey(WPARAM key) { return key == VK_MENU || key == VK_LMENU || key == VK_RMENU; }

wchar_t Upper(wchar_t character) {
  // CharUpperW takes a single character in the low word of its pointer.
  return static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(
      CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(character)))));
}

// The character after the caption's first lone '&', or 0.
wchar_t MnemonicOf(const wchar_t* caption, int length) {
  for (int i = 0; i + 1 < length; ++i) {
    if (caption[i] != L'&') continue;
    if (caption[i + 1] != L'&') return Upper(caption[i + 1]);
    ++i;  // "&&" is an ampersand
  }
  return 0;
}

struct TMnemonicSearch {
  wchar_t character;
  bool found;
};

BOOL CALLBACK FindMnemonic(HWND child, LPARAM search) {
  auto& wanted = *reinterpret_cast<TMnemonicSearch*>(search);
  if (!IsWindowVisible(child) || !IsWindowEnabled(child)) return TRUE;
  wchar_t caption[kCaptionCapacity];
  const int length = GetWindowTextW(child, caption, kCaptionCapacity);
  wanted.found = MnemonicOf(caption, length) == wanted.character;
  return wanted.found ? FALSE : TRUE;
}

// Alt and a character that marks one of the form's controls: IsDialogMessage clicks
// or focuses that control. Any other system character reaches DefWindowProc, which
// opens the system menu's keyboard loop with it (SC_KEYMENU; Alt+Space among them).
bool IsMnemonic(HWND window, WPARAM character) {
  HWND root = GetAncestor(window, GA_ROOT);
  if (!IsFormWindow(root) || character == 0) return false;
  TMnemonicSearch search{Upper(static_cast<wchar_t>(character)), false};
  EnumChildWindows(root, &FindMnemonic, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The keys for which DefWindowProc starts a loop of Windows' own: the release of Alt or
// of F10 the system menu's keyboard loop; F10 with Shift and the menu key's release a
// context menu (WM_CONTEXTMENU); Alt+F4 the close; a system character that is no
// mnemonic the system menu. Alt pressed, and Alt with a character key, start nothing
// yet: their characters come as WM_SYSCHAR.
bool KeyStartsLoop(const MSG& message) {
  const WPARAM key = message.wParam;
  switch (message.message) {
    case WM_SYSKEYDOWN:
      return key == VK_F4 || key == VK_F10;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return IsAltKey(key) || key == VK_F10 || key == VK_APPS;
    case WM_SYSCHAR:
      return !IsMnemonic(message.hwnd, key);
    default:
      return false;
  }
}

// The mouse messages for which one starts: a left button-down on the title bar, the
// frame or the window's icon (the move or size loop, the system menu), on a caption
// button (its tracking loop), a double-click on the icon (the close); the right button
// on the non-client area (the system menu); a right button-up anywhere (WM_CONTEXTMENU:
// the edit box's own menu); the left button on a window whose click opens something
// outside the program.
bool MouseStartsLoop(const MSG& message) {
  switch (message.message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_RBUTTONUP:
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return GetPropW(message.hwnd, kHoldClicksProperty) != nullptr;
    default:
      return false;
  }
}

bool InsideWindowsLoop() {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & kWindowsLoops) != 0;
}

POINT ScreenPointOf(const MSG& message) {
  POINT point{static_cast<short>(LOWORD(message.lParam)),
              static_cast<short>(HIWORD(message.lParam))};
  if (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) {
    ClientToScreen(message.hwnd, &point);
  }
  return point;
}

// The non-client presses whose loop holds the mouse capture until that button is let
// go and ends at the client button-up that the capture brings (WM_LBUTTONUP, not
// WM_NCLBUTTONUP): the left button on the title bar or the frame (the move or size
// loop) or on a caption button (its tracking); the right one on the title bar or the
// icon (the system menu opens at the release). The icon's left press opens the system
// menu at once, whose loop takes the release as it comes.
UINT CapturedRelease(const MSG& press) {
  const WPARAM hit = press.wParam;
  if (press.message == WM_NCLBUTTONDOWN) {
    const bool frame = hit >= HTSIZEFIRST && hit <= HTSIZELAST;
    const bool button = hit == HTMINBUTTON || hit == HTMAXBUTTON || hit == HTCLOSE || hit == HTHELP;
    return hit == HTCAPTION || frame || button ? WM_LBUTTONUP : 0;
  }
  if (press.message == WM_NCRBUTTONDOWN) {
    return hit == HTCAPTION || hit == HTSYSMENU ? WM_RBUTTONUP : 0;
  }
  return 0;
}

// Held input never met that capture, so the first release of the button after such a
// press goes back as the capture delivers it; without that the loop would wait for a
// release that has already happened.
void AsTheCaptureDelivers(std::vector<MSG>& held) {
  HWND pressed = nullptr;
  UINT release = 0;
  for (MSG& message : held) {
    if (pressed &&
        (message.message == release || message.message == release - kNonClientToClient)) {
      POINT point = ScreenPointOf(message);
      ScreenToClient(pressed, &point);
      message.hwnd = pressed;
      message.message = release;
      message.wParam = 0;
      message.lParam = MAKELPARAM(point.x, point.y);
      pressed = nullptr;
    } else if (const UINT captured = CapturedRelease(message)) {
      pressed = message.hwnd;
      release = captured;
    }
  }
}

}  // namespace

void HoldClicksDuringDdeCalls(HWND window) {
  if (window) SetPropW(window, kHoldClicksProperty, reinterpret_cast<HANDLE>(1));
}

bool TDdeInputFilter::Install() {
  if (hook_) return true;
  if (installed) return false;
  hook_ = SetWindowsHookExW(WH_MSGFILTER, &HookProcedure, nullptr, GetCurrentThreadId());
  if (hook_) installed = this;
  return hook_ != nullptr;
}

void TDdeInputFilter::Remove() {
  if (!hook_) return;
  UnhookWindowsHookEx(hook_);
  hook_ = nullptr;
  installed = nullptr;
  held_.clear();
}

bool TDdeInputFilter::Filter(MSG& message) {
  const bool keyboard = IsKeyboard(message.message);
  if (!message.hwnd || !(keyboard || IsMouse(message.message))) return false;
  // Behind held input everything waits, so that the order stands.
  const bool startsLoop =
      InsideWindowsLoop() || (keyboard ? KeyStartsLoop(message) : MouseStartsLoop(message));
  if (!held_.empty() || (Deferral.Busy() && startsLoop)) {
    Hold(message);
    return true;
  }
  // The dialog keys, as the program's own loops give them; IsFormMessage translates
  // and dispatches what is not one.
  return keyboard && Application.IsFormMessage(message);
}

void TDdeInputFilter::Hold(const MSG& message) {
  held_.push_back(message);
  const TDeferKey key{kDeferHeldInput, {}};
  if (Deferral.Waits(key)) return;
  try {
    // Through the hook's filter: the action may outlive this object.
    Deferral.Run(key, [] {
      if (installed) installed->GiveBack();
    });
  } catch (...) {
    held_.pop_back();
    throw;
  }
}

void TDdeInputFilter::GiveBack() {
  std::vector<MSG> held;
  held.swap(held_);
  AsTheCaptureDelivers(held);
  for (const MSG& message : held) {
    PostMessageW(message.hwnd, message.message, message.wParam, message.lParam);
  }
  // Before whatever was asked after it.
  Deferral.SendForAgain();
}

LRESULT CALLBACK TDdeInputFilter::HookProcedure(int code, WPARAM wParam, LPARAM lParam) {
  // DDEML's messages are answered here and never passed on (Microsoft KB Q89828).
  if (code != MSGF_DDEMGR) return CallNextHookEx(nullptr, code, wParam, lParam);
  auto* message = reinterpret_cast<MSG*>(lParam);
  if (!installed || !message) return FALSE;
  try {
    return installed->Filter(*message) ? TRUE : FALSE;
  } catch (...) {
    // Out of memory: DDEML dispatches it, as without the filter.
    return FALSE;
  }
}

}  // namespace vantorel
