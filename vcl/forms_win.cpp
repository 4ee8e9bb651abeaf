#include "vcl/forms_win.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>

#include "vcl/deferral_win.h"
#include "vcl/wide_text_win.h"

namespace vantorel {

TApplication Application;

namespace {

constexpr wchar_t kFormProperty[] = L"Vantorel.Form";
constexpr wchar_t kApplicationTitle[] = L"Vantorel";
// The taskbar's request for a window's system menu (a right-click on its button; not
// in the headers): DefWindowProc opens the menu at the point in lParam.
constexpr UINT kPopupSystemMenu = 0x0313;

TForm* FormOf(HWND window) { return static_cast<TForm*>(GetPropW(window, kFormProperty)); }

}  // namespace

// Window properties can be read from any process.
bool IsFormWindow(HWND window) { return window && GetPropW(window, kFormProperty) != nullptr; }

int ScreenPixelsPerInch() {
  static const int pixelsPerInch = [] {
    HDC screen = GetDC(nullptr);
    const int read = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return read > 0 ? read : kDesignPixelsPerInch;
  }();
  return pixelsPerInch;
}

int ScaledPixels(int designPixels) {
  return ScaleDesignPixels(designPixels, ScreenPixelsPerInch());
}

TDesignRect ScaledRect(const TDesignRect& design) {
  return ScaleDesignRect(design, ScreenPixelsPerInch());
}

HFONT CreateFormFont(bool italic, bool underline) {
  return CreateFontW(ScaledPixels(kFormFontHeight), 0, 0, 0, FW_NORMAL, italic, underline, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, kFormFontName);
}

// --- TApplication -------------------------------------------------------------

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                                      ICC_UPDOWN_CLASS | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
}

void TApplication::Run() {
  if (MainForm && ShowMainForm) MainForm->Show();
  MSG message;
  while (!terminated_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsFormMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  terminated_ = true;
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  PostQuitMessage(0);
}

void TApplication::ShowException(const std::wstring& text) const {
  // The box's loop would hold a call that dispatches messages until it closed.
  Deferral.Run({kDeferMessageBox, text}, [this, text] {
    HWND owner = MainForm && MainForm->Visible() ? MainForm->Handle() : nullptr;
    MessageBoxW(owner, text.c_str(), kApplicationTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
  });
}

bool TApplication::AskYesNo(const std::wstring& text) const {
  HWND owner = MainForm && MainForm->Visible() ? MainForm->Handle() : nullptr;
  return MessageBoxW(owner, text.c_str(), kApplicationTitle,
                     MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_TASKMODAL) == IDYES;
}

bool TApplication::IsFormMessage(MSG& message) const {
  if (!message.hwnd) return false;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  if (!root || !FormOf(root)) return false;
  // Tab, arrow keys and mnemonics move between the form's controls.
  return IsDialogMessageW(root, &message) != FALSE;
}

HINSTANCE TApplication::Instance() const { return GetModuleHandleW(nullptr); }

// --- TForm ----------------------------------------------------------------------

TForm::~TForm() {
  if (handle_) {
    RemovePropW(handle_, kFormProperty);
    DestroyWindow(handle_);
  }
  if (font_) DeleteObject(font_);
}

bool TForm::RegisterClassOnce(const TFormDesign& design) const {
  WNDCLASSEXW existing{sizeof(existing)};
  if (GetClassInfoExW(Application.Instance(), design.className, &existing)) return true;
  WNDCLASSEXW windowClass{sizeof(windowClass)};
  windowClass.lpfnWndProc = &TForm::WindowProc;
  windowClass.hInstance = Application.Instance();
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = design.className;
  if (design.iconResource) {
    windowClass.hIcon = LoadIconW(Application.Instance(), design.iconResource);
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(Application.Instance(), design.iconResource,
                                                        IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
  }
  return RegisterClassExW(&windowClass) != 0;
}

bool TForm::CreateForm(const TFormDesign& design, HWND owner) {
  if (!RegisterClassOnce(design)) return false;
  owner_ = owner;
  centreOnOwner_ = design.centreOnOwner;
  font_ = CreateFormFont(false, false);
  RECT frame{0, 0, ScaledPixels(design.clientWidth), ScaledPixels(design.clientHeight)};
  AdjustWindowRectEx(&frame, design.style, FALSE, design.exStyle);
  // The window procedure learns its form from the creation parameter.
  HWND window =
      CreateWindowExW(design.exStyle | WS_EX_CONTROLPARENT, design.className, design.caption,
                      design.style, 0, 0, frame.right - frame.left, frame.bottom - frame.top, owner,
                      nullptr, Application.Instance(), this);
  if (!window) return false;
  if (!Application.MainForm) Application.MainForm = this;
  FormCreate();
  return true;
}

bool TForm::Visible() const { return handle_ && IsWindowVisible(handle_); }

void TForm::PlaceForFirstShow() {
  if (placed_) return;
  placed_ = true;
  RECT window;
  GetWindowRect(handle_, &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  RECT area;
  if (centreOnOwner_ && owner_) {
    GetWindowRect(owner_, &area);
  } else {
    area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  // Centred, but never with the left or top edge off the screen's top-left.
  const int left = std::max(0L, area.left + (area.right - area.left - width) / 2);
  const int top = std::max(0L, area.top + (area.bottom - area.top - height) / 2);
  SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show() {
  PlaceForFirstShow();
  ShowWindow(handle_, SW_SHOW);
}

void TForm::Hide() { ShowWindow(handle_, SW_HIDE); }

int TForm::ShowModal() {
  // Every other enabled window of this thread is disabled while the form is modal.
  HWND disabledOwner = owner_ && IsWindowEnabled(owner_) ? owner_ : nullptr;
  if (disabledOwner) EnableWindow(disabledOwner, FALSE);
  modal_ = true;
  modalResult_ = kModalNone;
  Show();
  SetForegroundWindow(handle_);
  MSG message;
  bool quit = false;
  while (modalResult_ == kModalNone) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (Application.IsFormMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Enable the owner before hiding, so that activation goes back to it.
  if (disabledOwner) EnableWindow(disabledOwner, TRUE);
  Hide();
  modal_ = false;
  // The main loop must still see a termination request that ended this one.
  if (quit) PostQuitMessage(static_cast<int>(message.wParam));
  const int result = quit ? kModalCancel : modalResult_;
  modalResult_ = kModalNone;
  return result;
}

void TForm::Close() {
  if (modal_) {
    if (CloseQuery()) modalResult_ = kModalCancel;
    return;
  }
  if (CloseQuery()) CloseAccepted();
}

void TForm::CloseAccepted() {
  if (Application.MainForm == this) {
    Application.Terminate();
  } else {
    Hide();
  }
}

LRESULT TForm::DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(handle_, message, wParam, lParam);
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      Close();
      return 0;
    case kPopupSystemMenu:
      // The menu's loop would hold a DDE exchange that dispatches messages: the menu
      // opens once it has returned.
      if (Deferral.Busy()) {
        Deferral.Run({kDeferSystemMenu, {}}, [window = handle_, lParam] {
          DefWindowProcW(window, kPopupSystemMenu, 0, lParam);
        });
        return 0;
      }
      return DefaultHandler(message, wParam, lParam);
    default:
      return DefaultHandler(message, wParam, lParam);
  }
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TForm* form = FormOf(window);
  if (!form && message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    form = static_cast<TForm*>(create->lpCreateParams);
    form->handle_ = window;
    SetPropW(window, kFormProperty, form);
  }
  if (!form) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    RemovePropW(window, kFormProperty);
    form->handle_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Nothing may escape into Windows: an error in a handler is shown, as the error
  // box shows any other error.
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    Application.ShowException(WidenAnsi(error.what()));
  } catch (...) {
    Application.ShowException(L"");
  }
  return 0;
}

// --- TTimer -----------------------------------------------------------------------

void TTimer::Attach(HWND window) {
  window_ = window;
  if (enabled_) {
    enabled_ = false;
    SetEnabled(true);
  }
}

void TTimer::SetEnabled(bool enabled) {
  // Switching on a running timer changes nothing and keeps its period.
  if (enabled == enabled_) return;
  if (!window_) {
    enabled_ = enabled;
    return;
  }
  if (enabled) {
    enabled_ = SetTimer(window_, id_, interval_, nullptr) != 0;
  } else {
    KillTimer(window_, id_);
    enabled_ = false;
  }
}

}  // namespace vantorel
