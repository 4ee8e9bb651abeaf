// The About window: credits and four web links, shown modally from the main window.
#pragma once

#include "app/win/vcl_win.h"

namespace vantorel {

class TForm3 : public TForm {
 public:
  // Creates the window hidden, owned by the main window.
  bool Create(HWND owner);
};

// The About window of the process, created at start-up.
extern TForm3* Form3;

}  // namespace vantorel
