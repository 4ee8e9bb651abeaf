// A control as a form designs it: name, kind, caption, hint, rectangle and tab order.
// A form keeps its controls as one table of these and builds itself from it.
#pragma once

namespace vantorel {

enum class TControlKind { Bevel, Label, CheckBox, Edit, UpDown, StatusBar, Button };

// Controls drawn on the form itself (bevels, labels) take no part in the tab order.
constexpr int kNoTabOrder = -1;

struct TControlDesign {
  const wchar_t* name;
  TControlKind kind;
  const wchar_t* caption;
  const wchar_t* hint;  // null: no tooltip
  int left;
  int top;
  int width;
  int height;
  int tabOrder;
  bool italic = false;
};

}  // namespace vantorel
