#include "vfd/mirror_lines.h"

namespace vantorel {

TScreenLines MirroredLines(const TScreenLines& passLines, bool vfdUsable, bool contact) {
  TScreenLines lines = passLines;
  // A usable display's lines carry the override already; so do those of a write
  // that failed, and laying it on again changes nothing there.
  if (!vfdUsable) ApplyNoContactOverride(true, contact, lines);
  return lines;
}

}  // namespace vantorel
