#include "vcl/com_win.h"

namespace vantorel {

TCoInitializeEx CoInitializeExCall = &CoInitializeEx;

}  // namespace vantorel
