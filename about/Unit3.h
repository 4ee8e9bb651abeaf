// The About window: credits and four web links, shown modally from the main window.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "about/picture_win.h"
#include "vcl/forms_win.h"

namespace vantorel {

struct TAboutControlDesign;

class TForm3 : public TForm {
 public:
  TForm3();
  ~TForm3() override;

  // Creates the window hidden, owned by the main window, with its controls and pictures.
  bool Create(HWND owner);

  // Handlers. The hover pair serves the four link labels and acts only when the
  // sender is a label of this window.
  void Label2MouseEnter(HWND sender);
  void Label2MouseLeave(HWND sender);
  void Image1Click();
  void Image2Click();
  void Label2Click();
  void Label3Click();
  void Label4Click();
  void Label5Click();
  void Button1Click();

  // The window of the control with this name ("Label2", "Image1", "Button1"); null
  // for a name the window does not have and for the frames, which are drawn.
  HWND Control(const wchar_t* name) const;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct TControl {
    const TAboutControlDesign* design;
    HWND handle = nullptr;
    // A label's own font colour once a handler set it; until then the window text's.
    std::optional<COLORREF> fontColor;
    // A link label waits for the mouse to leave it.
    bool trackingMouse = false;
    TBitmap picture;
  };

  static LRESULT CALLBACK LinkLabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR subclassId, DWORD_PTR form);
  bool CreateControls();
  TControl* Find(HWND window);
  const TControl* Find(HWND window) const;
  TControl* Label(HWND window);
  bool SetFontColor(HWND sender, COLORREF color);
  void SetFormCursor(HCURSOR cursor);
  void Paint(HDC dc) const;
  LRESULT LabelColors(HDC dc, const TControl& label) const;
  bool DrawPicture(const DRAWITEMSTRUCT& item) const;
  bool SetCursorFor(HWND window, WORD hitTest) const;
  void Command(WORD id, WORD code);
  void OpenSite(const char* address) const;

  std::vector<TControl> controls_;
  TFont linkFont_;
  // The window's own cursor; null: the default (the class's arrow).
  HCURSOR cursor_ = nullptr;
};

// The About window of the process, created at start-up.
extern TForm3* Form3;

}  // namespace vantorel
