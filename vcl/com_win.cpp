/*
 * Points COM set-up at the system's CoInitializeEx by default.
 */
#include "vcl/com_win.h"

namespace vantorel {

// Read in TComApartment's constructor, so replace it before that.
TComSeams ComSeams = {&CoInitializeEx};

}  // namespace vantorel
