// The rotation tests' fixture: a shared state whose every item tells by its name
// which item is on the display, and one rotation that runs passes on it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "tbalancer/item_table.h"
#include "vfd/rotation.h"

namespace vantorel::test {

inline const std::string kUnit = std::string(1, ' ') + static_cast<char>(0xB0) + 'C';

// The poll's tick at which the fixture's values are answered and its passes run.
constexpr std::uint64_t kAnsweredAt = 60000;

// Every item has a name that tells which item is on the display: sensors "S0" to
// "S13" (temperature 20.5 upwards), channels "C0" to "C3", flow meters "F0" and "F1".
// No alarm, link up.
class RotationTest : public ::testing::Test {
 protected:
  RotationTest() { FillValues(); }

  void FillValues() {
    for (int sensor = 0; sensor < kSensorCount; ++sensor) {
      Write(kSensorNameSlot + sensor, "S" + std::to_string(sensor));
      Write(kTemperatureSlot + sensor, std::to_string(20 + sensor) + ".5");
    }
    for (int channel = 0; channel < kChannelCount; ++channel) {
      Write(kChannelNameSlot + channel, "C" + std::to_string(channel));
    }
    for (int meter = 0; meter < kFlowMeterCount; ++meter) {
      Write(kFlowNameSlot + meter, "F" + std::to_string(meter));
    }
    Write(kAlarmSlot, "0");
    state_.Connected = true;
    state_.DisplayDelay = 10;
  }

  void Write(int slot, const std::string& text) {
    state_.ItemValues.Write(slot, text, kAnsweredAt);
  }

  void SelectOnly(const std::vector<int>& items) {
    for (auto& flag : state_.DisplayItem) flag = false;
    for (int item : items) state_.DisplayItem[static_cast<std::size_t>(item)] = true;
  }

  // One pass's texts, in the worker's order.
  const TScreenLines& Pass(bool vfdUsable = true) {
    rotation_.PrepareTexts(state_, now_);
    rotation_.FinishTexts(vfdUsable, state_, now_);
    return rotation_.Lines();
  }

  // The upper line without the channel filler: the name of the item shown.
  std::string PassShows(bool vfdUsable = true) {
    std::string upper = Pass(vfdUsable).Line1;
    upper.erase(upper.find_last_not_of(' ') + 1);
    return upper;
  }

  TSharedState state_;
  TDisplayRotation rotation_;
  std::uint64_t now_ = kAnsweredAt;
};

}  // namespace vantorel::test
