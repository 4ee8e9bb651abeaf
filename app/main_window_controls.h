// The main window's controls as the form designs them, and how the window finds a
// control by its name or by the command id it sends.
#pragma once

#include <iterator>
#include <string_view>

#include "vcl/control_design.h"

namespace vantorel {

constexpr wchar_t kSensorHint[] = L"Name and temperature";
// Two blanks after "relevant", as the form has it.
constexpr wchar_t kChannelHint[] = L"Name, relevant  temperature, power and mode";
constexpr wchar_t kFlowHint[] = L"Name and flow";
constexpr wchar_t kDelayHint[] = L"Delay between each item";
constexpr wchar_t kPlugInNote[] =
    L"Remember that iMon VFD Control Panel must be set to plug-in mode.";

// Listed in the form's creation order; positions are client-area pixels of a screen
// of 96 pixels per inch. Name, kind, caption, hint, left, top, width, height, tab
// order and, for the note, its italics.
inline constexpr TControlDesign kMainWindowControls[] = {
    {L"Bevel1", TControlKind::Bevel, L"", nullptr, 8, 24, 385, 201, kNoTabOrder},
    {L"Bevel2", TControlKind::Bevel, L"", nullptr, 8, 232, 385, 57, kNoTabOrder},
    {L"Label5", TControlKind::Label, L"Select items to display:", nullptr, 8, 8, 107, 13,
     kNoTabOrder},
    {L"Label1", TControlKind::Label, L"Delay between change:", nullptr, 16, 244, 113, 13,
     kNoTabOrder},
    {L"Label2", TControlKind::Label, kPlugInNote, nullptr, 16, 272, 329, 13, kNoTabOrder, true},
    {L"CheckBox1", TControlKind::CheckBox, L"Digital sensor 1", nullptr, 16, 32, 97, 17, 0},
    {L"CheckBox2", TControlKind::CheckBox, L"Digital sensor 2", kSensorHint, 16, 56, 97, 17, 1},
    {L"CheckBox3", TControlKind::CheckBox, L"Digital sensor 3", kSensorHint, 16, 80, 97, 17, 2},
    {L"CheckBox4", TControlKind::CheckBox, L"Digital sensor 4", kSensorHint, 16, 104, 97, 17, 3},
    {L"CheckBox5", TControlKind::CheckBox, L"Digital sensor 5", kSensorHint, 16, 128, 97, 17, 4},
    {L"CheckBox6", TControlKind::CheckBox, L"Digital sensor 6", kSensorHint, 16, 152, 97, 17, 5},
    {L"CheckBox7", TControlKind::CheckBox, L"Digital sensor 7", kSensorHint, 16, 176, 97, 17, 6},
    {L"CheckBox8", TControlKind::CheckBox, L"Digital sensor 8", kSensorHint, 16, 200, 97, 17, 7},
    {L"CheckBox9", TControlKind::CheckBox, L"Analog sensor 1", kSensorHint, 120, 32, 97, 17, 8},
    {L"CheckBox10", TControlKind::CheckBox, L"Analog sensor 2", kSensorHint, 120, 56, 97, 17, 9},
    {L"CheckBox11", TControlKind::CheckBox, L"Analog sensor 3", kSensorHint, 120, 80, 97, 17, 10},
    {L"CheckBox12", TControlKind::CheckBox, L"Analog sensor 4", kSensorHint, 120, 104, 97, 17, 11},
    {L"CheckBox13", TControlKind::CheckBox, L"Analog sensor 5", kSensorHint, 120, 128, 97, 17, 12},
    {L"CheckBox14", TControlKind::CheckBox, L"Analog sensor 6", kSensorHint, 120, 152, 97, 17, 13},
    {L"CheckBox15", TControlKind::CheckBox, L"Channel 1", kChannelHint, 224, 32, 73, 17, 14},
    {L"CheckBox16", TControlKind::CheckBox, L"Channel 2", kChannelHint, 224, 56, 73, 17, 15},
    {L"CheckBox17", TControlKind::CheckBox, L"Channel 3", kChannelHint, 224, 80, 73, 17, 16},
    {L"CheckBox18", TControlKind::CheckBox, L"Channel 4", kChannelHint, 224, 104, 73, 17, 17},
    {L"CheckBox19", TControlKind::CheckBox, L"Flow meter 1", kFlowHint, 304, 32, 81, 17, 18},
    {L"CheckBox20", TControlKind::CheckBox, L"Flow meter 2", kFlowHint, 304, 56, 81, 17, 19},
    {L"Edit3", TControlKind::Edit, L"10", kDelayHint, 136, 240, 25, 21, 20},
    {L"UpDown1", TControlKind::UpDown, L"", kDelayHint, 161, 240, 15, 21, 21},
    {L"StatusBar1", TControlKind::StatusBar, L"", nullptr, 0, 292, 400, 19, kNoTabOrder},
    {L"Button2", TControlKind::Button, L"&About", nullptr, 312, 240, 65, 25, 23},
    {L"Button1", TControlKind::Button, L"&Go to tray", nullptr, 232, 240, 65, 25, 24},
};

constexpr int kMainWindowControlCount = static_cast<int>(std::size(kMainWindowControls));

// The table index of a control by its name; -1 when there is none.
constexpr int ControlIndex(std::wstring_view name) {
  for (std::size_t index = 0; index < std::size(kMainWindowControls); ++index) {
    if (name == kMainWindowControls[index].name) return static_cast<int>(index);
  }
  return -1;
}

// Control ids: the table index from here on, clear of IDOK and IDCANCEL, which the
// dialog keys Enter and Escape send.
constexpr int kFirstControlId = 100;
constexpr int ControlId(int index) { return kFirstControlId + index; }
constexpr int ControlIndexOfId(int id) { return id - kFirstControlId; }

}  // namespace vantorel
