#include "tbalancer/item_table.h"

namespace vantorel {
namespace {

struct TNumberedGroup {
  const char* prefix;
  int firstSlot;
  int count;
};

constexpr TNumberedGroup kNumberedGroups[] = {
    {"temp(", kTemperatureSlot, kSensorCount},
    {"tempname(", kSensorNameSlot, kSensorCount},
    {"channel_name(", kChannelNameSlot, kChannelCount},
    {"channel_max(", kChannelMaxSlot, kChannelCount},
    {"channel_temp(", kChannelTempSlot, kChannelCount},
    {"channel_pwm(", kChannelPwmSlot, kChannelCount},
    {"mode(", kChannelModeSlot, kChannelCount},
};

struct TSingleName {
  int slot;
  const char* name;
};

constexpr TSingleName kSingleNames[] = {
    {kFlowNameSlot, "flow_name(0)"},  {kFlowNameSlot + 1, "flow_name(1)"},
    {kFlowValueSlot, "flow_value(0)"}, {kFlowValueSlot + 1, "flow_value(1)"},
    {kFlowUnitSlot, "flow_unit(0)"},  {kFlowUnitSlot + 1, "flow_unit(1)"},
    {kAlarmSlot, "alarm"},
};

constexpr const char* kModeTexts[kModeCount] = {"MBM", "MAN", "AUT", "???", "TT"};

}  // namespace

void BuildItemTable(TItemNames& itemNames, TModeNames& modeNames) {
  for (int mode = 0; mode < kModeCount; ++mode) modeNames[mode] = kModeTexts[mode];
  for (const auto& group : kNumberedGroups) {
    for (int number = 0; number < group.count; ++number) {
      itemNames[group.firstSlot + number] = group.prefix + std::to_string(number) + ")";
    }
  }
  for (const auto& single : kSingleNames) itemNames[single.slot] = single.name;
}

void BuildItemTable() { BuildItemTable(SharedState.ItemNames, SharedState.ModeNames); }

}  // namespace vantorel
