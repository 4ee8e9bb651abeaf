#include "standins/sg_vfd/display_window_win.h"

#include <array>
#include <string>

namespace vantorel::sgvfd {
namespace {

constexpr UINT kImageChangedMessage = WM_APP + 1;
constexpr wchar_t kWindowClassName[] = L"SG_VFD_StandInDisplay";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
// A tool window stays out of the taskbar; no-activate keeps the focus where it is.
constexpr DWORD kWindowExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
constexpr DWORD kStartTimeoutMs = 5000;
constexpr UINT kWindows1252 = 1252;

// Cell layout, in pixels.
constexpr int kCellWidth = 22;
constexpr int kCellHeight = 34;
constexpr int kCellGap = 4;
constexpr int kRowGap = 10;
constexpr int kMargin = 14;
constexpr int kGlyphHeight = 28;
constexpr int kScreenMargin = 16;
constexpr int kColumns = static_cast<int>(kDisplayColumns);
constexpr int kRows = static_cast<int>(kDisplayRows);
constexpr int kClientWidth = 2 * kMargin + kColumns * kCellWidth + (kColumns - 1) * kCellGap;
constexpr int kClientHeight = 2 * kMargin + kRows * kCellHeight + (kRows - 1) * kRowGap;

// A vacuum-fluorescent look: cyan-green glyphs with a soft halo on a dark glass, the
// unlit cells faintly visible; a closed display keeps only the faintest cells.
constexpr COLORREF kGlassColor = RGB(6, 10, 11);
constexpr COLORREF kOpenCellColor = RGB(13, 32, 31);
constexpr COLORREF kClosedCellColor = RGB(10, 17, 18);
constexpr COLORREF kGlyphColor = RGB(120, 255, 226);
constexpr COLORREF kHaloColor = RGB(22, 104, 92);
constexpr std::array<POINT, 4> kHaloOffsets{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
constexpr UINT kGlyphFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

// Monospaced faces, best first: Windows' own, then what Wine finds on Linux.
constexpr std::array<const wchar_t*, 4> kFontFaces{
    {L"Consolas", L"Lucida Console", L"DejaVu Sans Mono", L"Courier New"}};

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

int CALLBACK NoteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontExists(HDC dc, const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  EnumFontFamiliesExW(dc, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

HFONT CreateGlyphFont() {
  const wchar_t* face = L"";
  if (HDC screen = GetDC(nullptr)) {
    for (const wchar_t* candidate : kFontFaces) {
      if (FontExists(screen, candidate)) {
        face = candidate;
        break;
      }
    }
    ReleaseDC(nullptr, screen);
  }
  return CreateFontW(-kGlyphHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                     FIXED_PITCH | FF_MODERN, face);
}

// The bytes as Windows-1252 characters, one per byte.
std::wstring ToCharacters(const std::string& bytes) {
  if (bytes.empty()) return {};
  std::wstring characters(bytes.size(), L' ');
  const int count =
      MultiByteToWideChar(kWindows1252, 0, bytes.data(), static_cast<int>(bytes.size()),
                          characters.data(), static_cast<int>(characters.size()));
  characters.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return characters;
}

// Control characters have no glyph on the display; their cells stay dark.
bool HasGlyph(wchar_t c) { return c > L' ' && !(c >= 0x7F && c <= 0x9F); }

RECT CellRect(int row, int column) {
  const int left = kMargin + column * (kCellWidth + kCellGap);
  const int top = kMargin + row * (kCellHeight + kRowGap);
  return RECT{left, top, left + kCellWidth, top + kCellHeight};
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  SetBkColor(dc, color);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void DrawGlyph(HDC dc, const RECT& cell, wchar_t glyph) {
  SetTextColor(dc, kHaloColor);
  for (const POINT& offset : kHaloOffsets) {
    RECT shifted = cell;
    OffsetRect(&shifted, offset.x, offset.y);
    DrawTextW(dc, &glyph, 1, &shifted, kGlyphFormat);
  }
  SetTextColor(dc, kGlyphColor);
  RECT centre = cell;
  DrawTextW(dc, &glyph, 1, &centre, kGlyphFormat);
}

void PaintCells(HDC dc, HFONT font, const TDisplayImage& image) {
  const RECT client{0, 0, kClientWidth, kClientHeight};
  FillSolid(dc, client, kGlassColor);
  const COLORREF cellColor = image.open ? kOpenCellColor : kClosedCellColor;
  const std::array<std::wstring, kDisplayRows> rows{ToCharacters(image.upper),
                                                    ToCharacters(image.lower)};
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      FillSolid(dc, CellRect(row, column), cellColor);
    }
  }
  if (!image.open) return;
  TSelection selectFont(dc, font);
  SetBkMode(dc, TRANSPARENT);
  for (int row = 0; row < kRows; ++row) {
    const std::wstring& characters = rows[row];
    for (int column = 0; column < kColumns; ++column) {
      if (static_cast<std::size_t>(column) >= characters.size()) break;
      if (HasGlyph(characters[column])) DrawGlyph(dc, CellRect(row, column), characters[column]);
    }
  }
}

}  // namespace

void TDisplayWindow::Enable(bool enabled) {
  std::lock_guard<std::mutex> guard(lock_);
  enabled_ = enabled;
}

void TDisplayWindow::Show(const TDisplayImage& image) {
  std::lock_guard<std::mutex> guard(lock_);
  if (image.open && !image_.open) ++opens_;
  image_ = image;
  if (!enabled_) return;
  if (!started_ && image.open) {
    started_ = true;
    StartThread();
  }
  if (HWND window = window_.load()) PostMessageW(window, kImageChangedMessage, 0, 0);
}

TDisplayImage TDisplayWindow::CurrentImage() const {
  std::lock_guard<std::mutex> guard(lock_);
  return image_;
}

std::uint64_t TDisplayWindow::CurrentOpens() const {
  std::lock_guard<std::mutex> guard(lock_);
  return opens_;
}

void TDisplayWindow::StartThread() {
  // The thread runs this module's code until the process ends: pin the module so
  // that no FreeLibrary can unmap it underneath.
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&ThreadEntry), &pinned);
  created_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!created_) return;
  thread_.Reset(CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr));
  // Callers may look for the window as soon as the open returns. Without a thread
  // or a window the display works on unseen.
  if (thread_) WaitForSingleObject(created_.Get(), kStartTimeoutMs);
}

DWORD WINAPI TDisplayWindow::ThreadEntry(LPVOID parameter) {
  try {
    static_cast<TDisplayWindow*>(parameter)->RunThread();
  } catch (...) {
    // Without its window the display still works; nothing may escape the thread.
  }
  return 0;
}

void TDisplayWindow::RunThread() {
  const HWND window = CreateDisplayWindow();
  window_.store(window);
  SetEvent(created_.Get());
  if (!window) return;
  // Catches up with an image handed over before the window existed.
  PostMessageW(window, kImageChangedMessage, 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

HWND TDisplayWindow::CreateDisplayWindow() {
  const HINSTANCE instance = ThisModule();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClassName;
  RegisterClassExW(&windowClass);

  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return CreateWindowExW(kWindowExStyle, kWindowClassName, kDisplayWindowTitle, kWindowStyle,
                         work.right - width - kScreenMargin, work.bottom - height - kScreenMargin,
                         width, height, nullptr, nullptr, instance, this);
}

LRESULT CALLBACK TDisplayWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TDisplayWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return self->HandleMessage(window, message, wParam, lParam);
  } catch (...) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT TDisplayWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      font_.Reset(CreateGlyphFont());
      return 0;
    case kImageChangedMessage: {
      // Reappears at each new open, also after the user has closed it. Counted, not
      // read from the image: a close and the next open may both have happened by the
      // time this thread gets to their messages.
      const std::uint64_t opens = CurrentOpens();
      if (opens != shownOpens_) ShowWindow(window, SW_SHOWNOACTIVATE);
      shownOpens_ = opens;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      if (dc) Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_CLOSE:
      ShowWindow(window, SW_HIDE);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void TDisplayWindow::Paint(HDC target) {
  const TDisplayImage image = CurrentImage();
  const auto font = static_cast<HFONT>(font_.Get());
  // Drawn off screen first, so a repaint never flickers.
  TMemoryDc memory(CreateCompatibleDC(target));
  TGdiObject bitmap(CreateCompatibleBitmap(target, kClientWidth, kClientHeight));
  if (!memory || !bitmap) {
    PaintCells(target, font, image);
    return;
  }
  TSelection selectBitmap(memory.Get(), bitmap.Get());
  PaintCells(memory.Get(), font, image);
  BitBlt(target, 0, 0, kClientWidth, kClientHeight, memory.Get(), 0, 0, SRCCOPY);
}

}  // namespace vantorel::sgvfd
