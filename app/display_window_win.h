// The display window: the VFD's two lines on the screen, cell for cell as the display
// shows them, and under them why the display itself cannot show them when it cannot.
// For a dark VFD and for trying the program without one. It only reads what the
// worker hands over (core/display_mirror_win.h); closing it hides it.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <type_traits>

#include "app/display_cells.h"
#include "vcl/controls_win.h"
#include "vcl/forms_win.h"

namespace vantorel {

// The child windows, by id: each row's text is its sixteen cells (WM_GETTEXT reads
// them, from any process), the reason's is the status bar's words or empty.
constexpr int kDisplayRow1Id = 101;
constexpr int kDisplayRow2Id = 102;
constexpr int kDisplayReasonId = 103;
constexpr wchar_t kDisplayFormClass[] = L"TDisplayForm";

class TDisplayForm : public TForm {
 public:
  TDisplayForm() = default;
  ~TDisplayForm() override;

  // Creates the window hidden, unowned (a taskbar button of its own while shown),
  // showing the latest lines handed over.
  bool Create();

  // A row's cells as characters, and the reason, as shown now.
  std::wstring RowText(int row) const;
  std::wstring ReasonText() const;
  // A display call has not come back for a while: the reason says the display cannot
  // be written, whatever the worker handed over last, until it does.
  void SetLibraryStuck(bool stuck);

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct TDeleteBrush {
    void operator()(HBRUSH brush) const { DeleteObject(brush); }
  };
  using TOwnedBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, TDeleteBrush>;

  bool CreateControls();
  // Takes the latest lines from the hand-over and shows them.
  void Refresh();
  bool DrawRow(const DRAWITEMSTRUCT& item) const;

  std::array<HWND, kDisplayCellRows> rows_{};
  HWND reason_ = nullptr;
  std::array<std::wstring, kDisplayCellRows> shownRows_;
  bool libraryStuck_ = false;
  TOwnedFont glyphFont_;
  TOwnedBrush glassBrush_;
};

}  // namespace vantorel
