#include "app/display_window_win.h"

#include <cstddef>

#include "app/resource.h"
#include "core/display_mirror_win.h"
#include "vcl/wide_text_win.h"
#include "vfd/pass_status.h"

namespace vantorel {
namespace {

constexpr wchar_t kCaption[] = L"Vantorel display";
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The design, in pixels at 96 pixels per inch: sixteen cells a row, two rows, and the
// reason's line under them.
constexpr int kMargin = 10;
constexpr int kCellWidth = 14;
constexpr int kCellHeight = 22;
constexpr int kCellGap = 2;
constexpr int kRowGap = 6;
constexpr int kReasonGap = 8;
constexpr int kReasonHeight = 14;
constexpr int kGlyphHeight = -18;
constexpr int kRowWidth = kVfdColumns * kCellWidth + (kVfdColumns - 1) * kCellGap;
constexpr int kReasonTop = kMargin + kDisplayCellRows * kCellHeight + kRowGap + kReasonGap;
constexpr int kClientWidth = 2 * kMargin + kRowWidth;
constexpr int kClientHeight = kReasonTop + kReasonHeight + kMargin;

// A vacuum-fluorescent look: light cyan-green glyphs in faintly visible cells on dark
// glass; the reason in amber under them.
constexpr COLORREF kGlassColor = RGB(8, 12, 13);
constexpr COLORREF kCellColor = RGB(16, 36, 34);
constexpr COLORREF kGlyphColor = RGB(130, 255, 228);
constexpr COLORREF kReasonColor = RGB(255, 184, 77);
constexpr UINT kGlyphFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
// Fixed pitch, as the display's cells are; the face is there from Windows 98 on, and
// the font mapper finds another fixed-pitch one where it is not.
constexpr wchar_t kGlyphFace[] = L"Lucida Console";
constexpr wchar_t kBlankCell = L' ';

TDesignRect RowRect(int row) {
  return {kMargin, kMargin + row * (kCellHeight + kRowGap), kRowWidth, kCellHeight};
}

// A cell inside its row's control, by the scaled edges of its design.
RECT CellRect(const RECT& row, int column) {
  const int left = column * (kCellWidth + kCellGap);
  return {row.left + ScaledPixels(left), row.top, row.left + ScaledPixels(left + kCellWidth),
          row.bottom};
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  SetBkColor(dc, color);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

std::wstring TextOfWindow(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

}  // namespace

TDisplayForm::~TDisplayForm() {
  SetDisplayMirrorWindow(nullptr);
  // The controls go before the fonts and the brush that they use.
  if (Handle()) DestroyWindow(Handle());
}

bool TDisplayForm::Create() {
  const TFormDesign design{
      kDisplayFormClass, kCaption, kClientWidth, kClientHeight,
      kFormStyle,        0,        false,        MAKEINTRESOURCEW(IDI_VANTOREL)};
  if (!CreateForm(design, nullptr)) return false;
  SetDisplayMirrorWindow(Handle());
  Refresh();
  return true;
}

bool TDisplayForm::CreateControls() {
  glassBrush_.reset(CreateSolidBrush(kGlassColor));
  glyphFont_.reset(CreateFontW(ScaledPixels(kGlyphHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               ANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, kGlyphFace));
  const auto create = [this](const TDesignRect& design, DWORD style, int id) {
    const TDesignRect place = ScaledRect(design);
    HWND control = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | style, place.left,
                                   place.top, place.width, place.height, Handle(),
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   Application.Instance(), nullptr);
    if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
    return control;
  };
  for (int row = 0; row < kDisplayCellRows; ++row) {
    rows_[static_cast<std::size_t>(row)] =
        create(RowRect(row), SS_OWNERDRAW, row == 0 ? kDisplayRow1Id : kDisplayRow2Id);
  }
  reason_ = create({kMargin, kReasonTop, kRowWidth, kReasonHeight}, SS_LEFT | SS_NOPREFIX,
                   kDisplayReasonId);
  return rows_[0] && rows_[1] && reason_;
}

void TDisplayForm::Refresh() {
  const TMirroredDisplay shown = DisplayMirror().Take();
  const std::string* lines[kDisplayCellRows] = {&shown.Line1, &shown.Line2};
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    std::wstring cells = Widen1252(DisplayCells(*lines[row]));
    if (cells == shownRows_[row]) continue;
    shownRows_[row] = std::move(cells);
    SetWindowTextW(rows_[row], shownRows_[row].c_str());
    InvalidateRect(rows_[row], nullptr, FALSE);
  }
  const std::wstring reason = Widen1252(libraryStuck_ ? kCannotWriteToVfd : shown.Reason);
  if (reason != TextOfWindow(reason_)) SetWindowTextW(reason_, reason.c_str());
}

void TDisplayForm::SetLibraryStuck(bool stuck) {
  libraryStuck_ = stuck;
  Refresh();
}

bool TDisplayForm::DrawRow(const DRAWITEMSTRUCT& item) const {
  const int id = static_cast<int>(item.CtlID);
  if (id != kDisplayRow1Id && id != kDisplayRow2Id) return false;
  const std::size_t row = id == kDisplayRow1Id ? 0 : 1;
  const HDC dc = item.hDC;
  FillSolid(dc, item.rcItem, kGlassColor);
  const HGDIOBJ oldFont = SelectObject(dc, glyphFont_ ? glyphFont_.get() : Font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kGlyphColor);
  const std::wstring& characters = shownRows_[row];
  for (int column = 0; column < kVfdColumns; ++column) {
    RECT cell = CellRect(item.rcItem, column);
    FillSolid(dc, cell, kCellColor);
    const std::size_t at = static_cast<std::size_t>(column);
    if (at >= characters.size() || characters[at] == kBlankCell) continue;
    DrawTextW(dc, &characters[at], 1, &cell, kGlyphFormat);
  }
  SelectObject(dc, oldFont);
  return true;
}

std::wstring TDisplayForm::RowText(int row) const {
  if (row < 0 || row >= kDisplayCellRows) return {};
  return TextOfWindow(rows_[static_cast<std::size_t>(row)]);
}

std::wstring TDisplayForm::ReasonText() const { return TextOfWindow(reason_); }

LRESULT TDisplayForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return CreateControls() ? 0 : -1;
    case kDisplayMirrorMessage:
      Refresh();
      return 0;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(Handle(), &client);
      FillSolid(reinterpret_cast<HDC>(wParam), client, kGlassColor);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kReasonColor);
      SetBkColor(dc, kGlassColor);
      return reinterpret_cast<LRESULT>(glassBrush_.get());
    }
    case WM_DRAWITEM:
      if (DrawRow(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_COMMAND:
      // Escape (through the dialog keys) closes it, as its close box does.
      if (LOWORD(wParam) == IDCANCEL) Close();
      return 0;
    default:
      break;
  }
  return TForm::HandleMessage(message, wParam, lParam);
}

}  // namespace vantorel
