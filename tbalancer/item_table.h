// The fixed vocabulary of the DDE conversation: 75 numbered slots, each empty or
// holding one item name, and the five channel mode names. The slot numbers tie the
// poll to the screen texts.
#pragma once

#include <array>
#include <string>

#include "core/shared_state.h"

namespace vantorel {

// First slots of the groups that the poll converts or the screen texts read.
constexpr int kTemperatureSlot = 5;      // temp(0..13)
constexpr int kSensorNameSlot = 19;      // tempname(0..13)
constexpr int kChannelNameSlot = 33;     // channel_name(0..3)
constexpr int kChannelMaxSlot = 37;      // channel_max(0..3)
constexpr int kChannelTempSlot = 41;     // channel_temp(0..3)
constexpr int kChannelPwmSlot = 45;      // channel_pwm(0..3)
constexpr int kFlowNameSlot = 49;        // flow_name(0..1)
constexpr int kFlowValueSlot = 51;       // flow_value(0..1)
constexpr int kFlowUnitSlot = 53;        // flow_unit(0..1)
constexpr int kAlarmSlot = 55;           // alarm
constexpr int kChannelModeSlot = 56;     // mode(0..3)

constexpr int kSensorCount = 14;
constexpr int kChannelCount = 4;
constexpr int kFlowMeterCount = 2;
constexpr int kNamedSlotCount = 55;

using TItemNames = std::array<std::string, kSlotCount>;
using TModeNames = std::array<std::string, kModeCount>;

// Fills the named slots and the mode names; leaves the empty slots alone.
void BuildItemTable(TItemNames& itemNames, TModeNames& modeNames);

// The same, on the process's shared state.
void BuildItemTable();

}  // namespace vantorel
