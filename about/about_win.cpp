// The About window: its controls as one table, their drawing, the hover effect of the
// link labels and the clicks that open the four web sites.
#include "about/Unit3.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <iterator>
#include <string>

#include "about/about_resources.h"
#include "core/web_addresses.h"
#include "vcl/com_win.h"
#include "vcl/controls_win.h"
#include "vcl/dde_input_filter_win.h"
#include "vcl/wide_text_win.h"

namespace vantorel {

TForm3* Form3 = nullptr;

enum class TAboutControlKind { kBevel, kLabel, kLinkLabel, kPicture, kButton };

// One control as the form defines it. Bevels are drawn on the form; every other
// control is a child window.
struct TAboutControlDesign {
  const wchar_t* name;
  TAboutControlKind kind;
  int left;
  int top;
  int width;
  int height;
  const char* text;         // the caption; null for none
  WORD picture;             // the picture's resource; 0 for none
  void (TForm3::*click)();  // null: a click does nothing

  // Where the form designs it, in pixels at 96 pixels per inch.
  constexpr TDesignRect Rect() const { return {left, top, width, height}; }
};

namespace {

using K = TAboutControlKind;

constexpr int kClientWidth = 463;
constexpr int kClientHeight = 197;
// A dialog frame with the close box only; the children are left out of the form's painting.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME;
// Control ids stay clear of IDOK and IDCANCEL, which the Enter and Escape keys send.
constexpr int kFirstControlId = 100;
constexpr UINT_PTR kLinkLabelSubclassId = 1;
// Hover colours, in the Windows blue-green-red order.
constexpr COLORREF kHoverColor = 0xFF0000;
constexpr COLORREF kLeaveColor = 0x000000;

constexpr char kDescription[] =
    "Interface for displaying data from mCubed's T-Balancer software on SoundGraph's iMon VFD.";

// The controls from top to bottom; Left, Top, Width, Height in client pixels.
constexpr TAboutControlDesign kControls[] = {
    {L"Bevel2", K::kBevel, 8, 8, 449, 81, nullptr, 0, nullptr},
    {L"Bevel1", K::kBevel, 8, 96, 449, 97, nullptr, 0, nullptr},
    {L"Label1", K::kLabel, 16, 16, 438, 13, kDescription, 0, nullptr},
    {L"Label6", K::kLabel, 16, 40, 181, 13, "Made by Brevikmorlan, senior writer, ", 0, nullptr},
    {L"Label5", K::kLinkLabel, 198, 40, 148, 13, kReviewSite, 0, &TForm3::Label5Click},
    {L"Label7", K::kLabel, 16, 64, 97, 13, "Personal homepage:", 0, nullptr},
    {L"Label4", K::kLinkLabel, 118, 64, 142, 13, kAuthorHomePage, 0, &TForm3::Label4Click},
    {L"Image1", K::kPicture, 40, 104, 97, 65, nullptr, IDR_ABOUT_CONTROLLER_BOARD,
     &TForm3::Image1Click},
    {L"Image2", K::kPicture, 224, 104, 49, 65, nullptr, IDR_ABOUT_PRODUCT_BOX,
     &TForm3::Image2Click},
    {L"Label2", K::kLinkLabel, 24, 168, 148, 13, kTBalancerSite, 0, &TForm3::Label2Click},
    {L"Label3", K::kLinkLabel, 184, 168, 142, 13, kDisplayMakerSite, 0, &TForm3::Label3Click},
    {L"Button1", K::kButton, 344, 128, 75, 25, "&Close", 0, &TForm3::Button1Click},
};

struct TWindowKind {
  const wchar_t* className;
  DWORD style;
};

// Labels take no keyboard focus; link labels and pictures hear the mouse (SS_NOTIFY).
// The button is the one tab stop and is not a default button.
TWindowKind WindowKindOf(TAboutControlKind kind) {
  switch (kind) {
    case K::kLabel:
      return {WC_STATICW, SS_LEFTNOWORDWRAP};
    case K::kLinkLabel:
      return {WC_STATICW, SS_LEFTNOWORDWRAP | SS_NOTIFY};
    case K::kPicture:
      return {WC_STATICW, SS_OWNERDRAW | SS_NOTIFY};
    case K::kButton:
      return {WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP};
    case K::kBevel:
      break;
  }
  return {nullptr, 0};
}

bool IsLabel(TAboutControlKind kind) { return kind == K::kLabel || kind == K::kLinkLabel; }

// A memory device context with one object selected into it, both undone at the end.
class TMemoryDc {
 public:
  TMemoryDc(HDC like, HGDIOBJ object) : dc_(CreateCompatibleDC(like)) {
    if (dc_) previous_ = SelectObject(dc_, object);
  }
  TMemoryDc(const TMemoryDc&) = delete;
  TMemoryDc& operator=(const TMemoryDc&) = delete;
  ~TMemoryDc() {
    if (!dc_) return;
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
  }
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ previous_ = nullptr;
};

// The painting of one WM_PAINT, ended at the end of the scope.
class TPaintScope {
 public:
  explicit TPaintScope(HWND window) : window_(window) { dc_ = BeginPaint(window, &paint_); }
  TPaintScope(const TPaintScope&) = delete;
  TPaintScope& operator=(const TPaintScope&) = delete;
  ~TPaintScope() { EndPaint(window_, &paint_); }
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// A dialog frame's system menu: moving and closing only.
void KeepMoveAndCloseOnly(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (!menu) return;
  for (UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
    DeleteMenu(menu, command, MF_BYCOMMAND);
  }
}

}  // namespace

// --- Creation -------------------------------------------------------------------

TForm3::TForm3() = default;

TForm3::~TForm3() {
  // The window goes first, while the controls' state and the link font still exist.
  if (Handle()) DestroyWindow(Handle());
}

bool TForm3::Create(HWND owner) {
  const TFormDesign design{L"TForm3",  L"About Vantorel", kClientWidth, kClientHeight,
                           kFormStyle, kFormExStyle,      true,         nullptr};
  if (!CreateForm(design, owner)) return false;
  KeepMoveAndCloseOnly(Handle());
  return CreateControls();
}

bool TForm3::CreateControls() {
  linkFont_.Reset(CreateFormFont(false, true));
  controls_.clear();
  controls_.reserve(std::size(kControls));
  for (const TAboutControlDesign& design : kControls) {
    const int id = kFirstControlId + static_cast<int>(controls_.size());
    TControl& control = controls_.emplace_back();
    control.design = &design;
    if (design.kind == K::kBevel) continue;
    const TWindowKind kind = WindowKindOf(design.kind);
    const std::wstring text = design.text ? WidenAnsi(design.text) : std::wstring();
    const TDesignRect place = ScaledRect(design.Rect());
    control.handle = CreateWindowExW(
        0, kind.className, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kind.style,
        place.left, place.top, place.width, place.height, Handle(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Application.Instance(), nullptr);
    if (!control.handle) return false;
    HFONT font = design.kind == K::kLinkLabel ? linkFont_.Get() : Font();
    SendMessageW(control.handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (IsLabel(design.kind)) FitLabelToCaption(control.handle);
    if (design.kind == K::kLinkLabel) {
      SetWindowSubclass(control.handle, &TForm3::LinkLabelProc, kLinkLabelSubclassId,
                        reinterpret_cast<DWORD_PTR>(this));
    }
    // A click that opens a site calls the shell, which may wait in loops of its own.
    if (design.kind == K::kLinkLabel || design.kind == K::kPicture) {
      HoldClicksDuringDdeCalls(control.handle);
    }
    // A picture that cannot be decoded leaves its frame empty; nothing is reported.
    if (design.picture) control.picture = LoadJpegResource(Application.Instance(), design.picture);
  }
  return true;
}

HWND TForm3::Control(const wchar_t* name) const {
  for (const TControl& control : controls_) {
    if (std::wcscmp(control.design->name, name) == 0) return control.handle;
  }
  return nullptr;
}

TForm3::TControl* TForm3::Find(HWND window) {
  if (!window) return nullptr;
  for (TControl& control : controls_) {
    if (control.handle == window) return &control;
  }
  return nullptr;
}

const TForm3::TControl* TForm3::Find(HWND window) const {
  return const_cast<TForm3*>(this)->Find(window);
}

TForm3::TControl* TForm3::Label(HWND window) {
  TControl* control = Find(window);
  return control && IsLabel(control->design->kind) ? control : nullptr;
}

// --- Messages -------------------------------------------------------------------

LRESULT TForm3::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      TPaintScope paint(Handle());
      Paint(paint.Get());
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      if (const TControl* control = Find(reinterpret_cast<HWND>(lParam));
          control && IsLabel(control->design->kind)) {
        return LabelColors(reinterpret_cast<HDC>(wParam), *control);
      }
      break;
    case WM_DRAWITEM:
      if (DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_SYSCOLORCHANGE:
      // The buttons and labels of the common controls learn of new colours only from here.
      ForwardSysColorChange(Handle(), nullptr, wParam, lParam);
      return 0;
    case WM_SETCURSOR:
      if (SetCursorFor(reinterpret_cast<HWND>(wParam), LOWORD(lParam))) return TRUE;
      break;
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_ACTIVATE:
      // The close button is the only control that takes the focus.
      if (LOWORD(wParam) != WA_INACTIVE) {
        SetFocus(Control(L"Button1"));
        return 0;
      }
      break;
    default:
      break;
  }
  return TForm::HandleMessage(message, wParam, lParam);
}

void TForm3::Paint(HDC dc) const {
  for (const TControl& control : controls_) {
    const TAboutControlDesign& design = *control.design;
    if (design.kind != K::kBevel) continue;
    // A sunken frame one pixel wide: shadow at the top and left, light below and right.
    const TDesignRect place = ScaledRect(design.Rect());
    RECT frame{place.left, place.top, place.left + place.width, place.top + place.height};
    DrawEdge(dc, &frame, BDR_SUNKENOUTER, BF_RECT);
  }
}

LRESULT TForm3::LabelColors(HDC dc, const TControl& label) const {
  SetTextColor(dc, label.fontColor.value_or(GetSysColor(COLOR_WINDOWTEXT)));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

bool TForm3::DrawPicture(const DRAWITEMSTRUCT& item) const {
  const TControl* control = Find(item.hwndItem);
  if (!control || control->design->kind != K::kPicture) return false;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  if (!control->picture) return true;
  const SIZE size = BitmapSize(control->picture.Get());
  TMemoryDc source(item.hDC, control->picture.Get());
  if (!source.Get()) return true;
  // At its own size in the top-left corner: neither stretched nor centred.
  BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, size.cx, size.cy, source.Get(), 0, 0,
         SRCCOPY);
  return true;
}

// The window's own cursor shows over its surface, its labels and its pictures; the
// button keeps the arrow.
bool TForm3::SetCursorFor(HWND window, WORD hitTest) const {
  if (!cursor_ || hitTest != HTCLIENT) return false;
  const TControl* control = Find(window);
  if (window != Handle() && (!control || control->design->kind == K::kButton)) return false;
  SetCursor(cursor_);
  return true;
}

void TForm3::Command(WORD id, WORD code) {
  // BN_CLICKED and STN_CLICKED are the same code.
  if (code != BN_CLICKED) return;
  if (id == IDOK) {
    // Enter presses the focused button, as a push button with the focus does; Escape
    // (IDCANCEL) does nothing, since the window has no cancel button.
    if (GetFocus() == Control(L"Button1")) Button1Click();
    return;
  }
  if (id < kFirstControlId) return;
  const std::size_t index = static_cast<std::size_t>(id - kFirstControlId);
  if (index >= controls_.size()) return;
  if (auto click = controls_[index].design->click) (this->*click)();
}

// --- Hover ----------------------------------------------------------------------

LRESULT CALLBACK TForm3::LinkLabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR form) {
  auto* self = reinterpret_cast<TForm3*>(form);
  switch (message) {
    case WM_MOUSEMOVE:
      // The first move over the label enters it; Windows then reports its leaving.
      if (TControl* label = self->Find(window); label && !label->trackingMouse) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, HOVER_DEFAULT};
        label->trackingMouse = TrackMouseEvent(&track) != FALSE;
        self->Label2MouseEnter(window);
      }
      break;
    case WM_MOUSELEAVE:
      if (TControl* label = self->Find(window); label && label->trackingMouse) {
        label->trackingMouse = false;
        self->Label2MouseLeave(window);
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, &TForm3::LinkLabelProc, kLinkLabelSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void TForm3::Label2MouseEnter(HWND sender) {
  if (!SetFontColor(sender, kHoverColor)) return;
  SetFormCursor(LoadCursorW(nullptr, IDC_HAND));
}

void TForm3::Label2MouseLeave(HWND sender) {
  if (!SetFontColor(sender, kLeaveColor)) return;
  SetFormCursor(nullptr);
}

bool TForm3::SetFontColor(HWND sender, COLORREF color) {
  TControl* label = Label(sender);
  if (!label) return false;
  label->fontColor = color;
  InvalidateRect(label->handle, nullptr, TRUE);
  return true;
}

void TForm3::SetFormCursor(HCURSOR cursor) {
  cursor_ = cursor;
  // Shown at once when the mouse is over the window, not only after its next move.
  POINT point;
  if (!Visible() || !GetCursorPos(&point)) return;
  HWND under = WindowFromPoint(point);
  if (under == Handle() || IsChild(Handle(), under)) {
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  }
}

// --- Clicks ---------------------------------------------------------------------

void TForm3::OpenSite(const char* address) const {
  // Shell handlers may use COM.
  TComApartment com;
  const std::wstring file = WidenAnsi(address);
  // The result is not looked at: a page that cannot be opened leaves the window as it is.
  ShellExecuteW(Handle(), L"open", file.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
}

void TForm3::Image1Click() { OpenSite(kTBalancerSite); }
void TForm3::Image2Click() { OpenSite(kDisplayMakerSite); }
// The addresses under the pictures look and behave like links, so they open their sites too.
void TForm3::Label2Click() { OpenSite(kTBalancerSite); }
void TForm3::Label3Click() { OpenSite(kDisplayMakerSite); }
void TForm3::Label4Click() { OpenSite(kAuthorHomePage); }
void TForm3::Label5Click() { OpenSite(kReviewSite); }
void TForm3::Button1Click() { Close(); }

}  // namespace vantorel
