// Builds a form's controls from its table of designs: the order of creation, each
// control as a child window with the form's font, the italic font and the hints.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "vcl/control_design.h"

namespace vantorel {

// The order of creation, which is the z-order and so the order of Tab: the controls
// with a tab order by it, then the others in the table's order. Table indexes.
std::vector<int> ControlCreationOrder(const TControlDesign* designs, std::size_t count);
template <std::size_t N>
std::vector<int> ControlCreationOrder(const TControlDesign (&designs)[N]) {
  return ControlCreationOrder(designs, N);
}

// Creates one control as a visible child of `parent`, at its designed place scaled to
// the screen, with the command id `id` and its font. Null when it could not be created.
HWND CreateControl(const TControlDesign& design, int id, HWND parent, HFONT font);

// A label keeps its caption whole: it grows to its caption's width and height in its
// own font where they exceed its place (a raster font on a scaled screen does not grow
// in step with the screen), as a label that sizes itself to its caption does. It never
// shrinks, so at the design's own 96 pixels per inch nothing moves.
void FitLabelToCaption(HWND label);

// A font of our own, deleted once.
struct TDeleteFont {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using TOwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TDeleteFont>;

// The form's font, "MS Sans Serif" of 8 points on this screen, in italics.
TOwnedFont CreateItalicFormFont();

// A tooltip window for the hints of `parent`'s controls.
HWND CreateHintWindow(HWND parent);
bool AddHint(HWND hintWindow, HWND parent, HWND control, const wchar_t* hint);

// Windows tells only top-level windows of a change of the system's colours (a
// high-contrast theme); the common controls repaint in the new ones once their form
// passes WM_SYSCOLORCHANGE on. Sends it to every child of `form`, and to `hintWindow`
// (owned, not a child) when there is one.
void ForwardSysColorChange(HWND form, HWND hintWindow, WPARAM wParam, LPARAM lParam);

}  // namespace vantorel
