#include "core/hand_over_win.h"

namespace vantorel {

bool THandOverWindow::Post() const {
  HWND window = window_.load();
  return window && PostMessageW(window, message_, 0, 0);
}

}  // namespace vantorel
