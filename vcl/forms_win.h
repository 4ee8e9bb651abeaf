// A small window layer of our own in place of a GUI class library: the application
// object with its message loop, a form (top-level window) base with modal display and
// the close protocol, and a window timer.
#pragma once

#include <windows.h>

#include <string>

#include "vcl/scaling.h"

namespace vantorel {

// Results of a modal display.
constexpr int kModalNone = 0;
constexpr int kModalCancel = IDCANCEL;

// Form font: "MS Sans Serif", 8 points (11 pixels high at 96 pixels per inch).
constexpr wchar_t kFormFontName[] = L"MS Sans Serif";
constexpr int kFormFontHeight = -11;

// The screen's pixels per inch, read once, when first asked (at start-up, before the
// first window): like any program that declares itself aware of the system's
// setting, the program follows a change of it from its next start.
int ScreenPixelsPerInch();
// A length or a rectangle of a form's design, on this screen.
int ScaledPixels(int designPixels);
TDesignRect ScaledRect(const TDesignRect& design);
// The form's font in its design height on this screen, plain or in italics, or with
// an underline.
HFONT CreateFormFont(bool italic, bool underline);

class TForm;

// A window of a form of this class library, in this process or another.
bool IsFormWindow(HWND window);

// The application: the message loop, its termination, and the error box.
class TApplication {
 public:
  void Initialize();
  // The loop ends at the termination request (WM_QUIT).
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // When false, the main form stays hidden when the loop starts.
  bool ShowMainForm = true;
  // The first form created; closing it ends the application.
  TForm* MainForm = nullptr;
  // The library's error box: the error's text, an error icon and OK. Asked for inside
  // a call that dispatches messages, it opens when that call has returned (Deferral).
  void ShowException(const std::wstring& text) const;
  // The library's question box: the text, a warning icon, Yes and No with No the
  // default. True when Yes was pressed.
  bool AskYesNo(const std::wstring& text) const;
  // Handles keyboard navigation of a message meant for one of the forms.
  bool IsFormMessage(MSG& message) const;
  HINSTANCE Instance() const;

 private:
  bool terminated_ = false;
};

extern TApplication Application;

// The look and frame of a form, as its designer set them.
struct TFormDesign {
  const wchar_t* className;
  const wchar_t* caption;
  int clientWidth;
  int clientHeight;
  DWORD style;
  DWORD exStyle;
  // Placement at the first showing: centred on the desktop or over the owner.
  bool centreOnOwner;
  const wchar_t* iconResource;  // null: no icon of its own
};

// A top-level window with the close protocol of a form: a close asks CloseQuery,
// then hides the form (or ends the application for the main form); a close while
// shown modally only ends the modal display with the cancel result.
class TForm {
 public:
  TForm() = default;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;
  virtual ~TForm();

  // Creates the window hidden. False when the window could not be created.
  bool CreateForm(const TFormDesign& design, HWND owner);
  HWND Handle() const { return handle_; }
  HFONT Font() const { return font_; }
  bool Visible() const;
  void Show();
  void Hide();
  int ShowModal();
  bool Modal() const { return modal_; }
  void SetModalResult(int result) { modalResult_ = result; }
  // The close request (close box, Alt+F4, the system menu, or code).
  void Close();

 protected:
  // Everything the form does not handle goes to DefWindowProc.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Called once the window exists, as the last step of its creation.
  virtual void FormCreate() {}
  // May refuse the close by returning false.
  virtual bool CloseQuery() { return true; }
  // After an accepted close: hides the form; the main form ends the application.
  virtual void CloseAccepted();
  LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool RegisterClassOnce(const TFormDesign& design) const;
  void PlaceForFirstShow();

  HWND handle_ = nullptr;
  HWND owner_ = nullptr;
  HFONT font_ = nullptr;
  bool centreOnOwner_ = false;
  bool placed_ = false;
  bool modal_ = false;
  int modalResult_ = kModalNone;
};

// A window timer: WM_TIMER on its window while enabled. Enabling a timer that runs
// already changes nothing: its period runs on.
class TTimer {
 public:
  TTimer(UINT id, UINT intervalMs) : id_(id), interval_(intervalMs) {}
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer() { SetEnabled(false); }
  // A timer switched on before its window existed starts with the window.
  void Attach(HWND window);
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  UINT Id() const { return id_; }

 private:
  HWND window_ = nullptr;
  UINT id_;
  UINT interval_;
  bool enabled_ = false;
};

}  // namespace vantorel
