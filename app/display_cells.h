// The display window's cells: what each of the VFD's thirty-two character cells holds
// for a line of Windows-1252 bytes. Turning the bytes into characters to draw is the
// window's business (code page 1252, whatever the system's own code page is).
#pragma once

#include <string>

#include "vfd/screen_texts.h"

namespace vantorel {

// The VFD's two rows, each of kVfdColumns cells.
constexpr int kDisplayCellRows = 2;

// The line's cells, always sixteen bytes: its first sixteen bytes, as far as a zero
// byte (where the display library's text ends), then blank cells. A byte that the
// display shows no glyph for (a control byte, one that Windows-1252 leaves
// undefined) stays a blank cell.
std::string DisplayCells(const std::string& line);

// The bytes as the display shows them, without the cut to sixteen cells: as far as a
// zero byte, and a blank for each byte without a glyph (as above). The tray's texts
// show an alarm line this way, so that a control byte of a code breaks no line there.
std::string DisplayGlyphs(const std::string& text);

}  // namespace vantorel
