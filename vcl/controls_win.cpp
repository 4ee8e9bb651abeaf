#include "vcl/controls_win.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <string>

#include "vcl/forms_win.h"

namespace vantorel {
namespace {

struct TKindStyle {
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
};

TKindStyle StyleOf(TControlKind kind) {
  switch (kind) {
    case TControlKind::Bevel:
      // A sunken one-pixel frame (the window's static edge) that paints nothing
      // inside: the form answers its owner-draw request by drawing nothing.
      return {WC_STATICW, SS_OWNERDRAW, WS_EX_STATICEDGE};
    case TControlKind::Label:
      return {WC_STATICW, SS_LEFTNOWORDWRAP, 0};
    case TControlKind::CheckBox:
      return {WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP, 0};
    case TControlKind::Edit:
      return {WC_EDITW, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE};
    case TControlKind::UpDown:
      // Not a tab stop: the arrow keys of its edit box step it.
      return {UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0};
    case TControlKind::StatusBar:
      // At the place the form gives it, not where the bar would put itself.
      return {STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE, 0};
    case TControlKind::Button:
      return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, 0};
  }
  return {WC_STATICW, 0, 0};
}

int CreationRank(const TControlDesign& design) {
  return design.tabOrder == kNoTabOrder ? INT_MAX : design.tabOrder;
}

}  // namespace

std::vector<int> ControlCreationOrder(const TControlDesign* designs, std::size_t count) {
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [designs](int left, int right) {
    return CreationRank(designs[left]) < CreationRank(designs[right]);
  });
  return order;
}

HWND CreateControl(const TControlDesign& design, int id, HWND parent, HFONT font) {
  const TKindStyle kind = StyleOf(design.kind);
  const TDesignRect place = ScaledRect(design.Rect());
  HWND control = CreateWindowExW(kind.exStyle, kind.className, design.caption,
                                 WS_CHILD | WS_VISIBLE | kind.style, place.left, place.top,
                                 place.width, place.height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (!control) return nullptr;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (design.kind == TControlKind::Label) FitLabelToCaption(control);
  return control;
}

void FitLabelToCaption(HWND label) {
  const int length = GetWindowTextLengthW(label);
  if (length <= 0) return;
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  caption.resize(static_cast<std::size_t>(GetWindowTextW(label, caption.data(), length + 1)));
  HDC dc = GetDC(label);
  if (!dc) return;
  auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  HGDIOBJ previous = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  RECT text{};
  // "&" marks a mnemonic in a label, as the label draws it.
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text,
            DT_CALCRECT | DT_SINGLELINE | DT_LEFT);
  SelectObject(dc, previous);
  ReleaseDC(label, dc);
  RECT place;
  GetClientRect(label, &place);
  if (text.right <= place.right && text.bottom <= place.bottom) return;
  SetWindowPos(label, nullptr, 0, 0, std::max(text.right, place.right),
               std::max(text.bottom, place.bottom), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TOwnedFont CreateItalicFormFont() { return TOwnedFont(CreateFormFont(true, false)); }

HWND CreateHintWindow(HWND parent) {
  return CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                         WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

bool AddHint(HWND hintWindow, HWND parent, HWND control, const wchar_t* hint) {
  TTTOOLINFOW tool{};
  // The size that every version of the common controls accepts.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  // The tooltip keeps its own copy of the text.
  tool.lpszText = const_cast<wchar_t*>(hint);
  return SendMessageW(hintWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

namespace {

struct TForwardedMessage {
  WPARAM wParam;
  LPARAM lParam;
};

BOOL CALLBACK ForwardToChild(HWND child, LPARAM message) {
  const auto* forwarded = reinterpret_cast<const TForwardedMessage*>(message);
  SendMessageW(child, WM_SYSCOLORCHANGE, forwarded->wParam, forwarded->lParam);
  return TRUE;
}

}  // namespace

void ForwardSysColorChange(HWND form, HWND hintWindow, WPARAM wParam, LPARAM lParam) {
  TForwardedMessage message{wParam, lParam};
  EnumChildWindows(form, &ForwardToChild, reinterpret_cast<LPARAM>(&message));
  if (hintWindow) SendMessageW(hintWindow, WM_SYSCOLORCHANGE, wParam, lParam);
}

}  // namespace vantorel
