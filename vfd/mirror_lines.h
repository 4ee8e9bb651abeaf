// The lines that the on-screen display window shows after a pass: those a working
// display shows. Where the display could not be written, the pass left out the
// no-contact override (nobody would see it); the window shows it all the same.
#pragma once

#include "vfd/screen_texts.h"

namespace vantorel {

// The pass's lines as written when the display was usable; otherwise with the
// no-contact override laid over them as if it had been.
TScreenLines MirroredLines(const TScreenLines& passLines, bool vfdUsable, bool contact);

}  // namespace vantorel
