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

// Creates one control as a visible child of `parent` with the command id `id` and its
// font. Null when it could not be created.
HWND CreateControl(const TControlDesign& design, int id, HWND parent, HFONT font);

// A font of our own, deleted once.
struct TDeleteFont {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using TOwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TDeleteFont>;

// The form's font, "MS Sans Serif" of 8 points, in italics.
TOwnedFont CreateItalicFormFont();

// A tooltip window for the hints of `parent`'s controls.
HWND CreateHintWindow(HWND parent);
bool AddHint(HWND hintWindow, HWND parent, HWND control, const wchar_t* hint);

}  // namespace vantorel
