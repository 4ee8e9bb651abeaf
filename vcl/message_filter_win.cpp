#include "vcl/message_filter_win.h"

namespace vantorel {

TMessageFilterSeams MessageFilterSeams = {&FindChangeWindowMessageFilterEx,
                                          &FindChangeWindowMessageFilter};

bool AllowMessageFromLowerIntegrity(HWND window, UINT message) {
  if (const TChangeWindowMessageFilterEx filterEx = MessageFilterSeams.FindFilterEx()) {
    return filterEx(window, message, MSGFLT_ALLOW, nullptr) != FALSE;
  }
  // Vista: for the whole process, which holds only this program's own windows.
  if (const TChangeWindowMessageFilter filter = MessageFilterSeams.FindFilter()) {
    return filter(message, MSGFLT_ADD) != FALSE;
  }
  // Windows XP has no integrity levels: nothing is filtered.
  return true;
}

}  // namespace vantorel
