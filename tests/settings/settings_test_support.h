// What the settings tests share: a recording stand-in for the main window's controls
// and the exact text of a settings file as the program writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "settings/settings.h"

namespace vantorel::test {

using TItemFlags = std::array<bool, kDisplayItemCount>;

inline TItemFlags AllItems(bool on) {
  TItemFlags flags;
  flags.fill(on);
  return flags;
}

// The twenty boxes as the main window creates them (all checked) and an up-down;
// records every call and every change of a box's state.
class TFakeControls final : public TSettingsControls {
 public:
  void SetCheckBoxChecked(int box, bool checked) override {
    calls.push_back("box " + std::to_string(box) + (checked ? " on" : " off"));
    bool& current = boxes.at(static_cast<std::size_t>(box - 1));
    if (current != checked) {
      current = checked;
      changedBoxes.push_back(box);
    }
  }

  void SetUpDownPosition(std::int16_t position) override {
    calls.push_back("up-down " + std::to_string(position));
  }

  // What the start-up step does after loading: DisplayItem mirrors the boxes.
  void CopyBoxesToSharedState() const {
    for (std::size_t item = 0; item < boxes.size(); ++item) {
      SharedState.DisplayItem[item] = boxes[item];
    }
  }

  TItemFlags boxes = AllItems(true);
  std::vector<std::string> calls;
  std::vector<int> changedBoxes;
};

// The calls that loading makes: the twenty boxes in order, then the up-down.
inline std::vector<std::string> LoadCalls(const TItemFlags& boxes, std::int16_t position) {
  std::vector<std::string> calls;
  for (std::size_t item = 0; item < boxes.size(); ++item) {
    calls.push_back("box " + std::to_string(item + 1) + (boxes[item] ? " on" : " off"));
  }
  calls.push_back("up-down " + std::to_string(position));
  return calls;
}

// A file holding exactly the program's section with its twenty-two keys, as the
// profile functions write it.
inline std::string SettingsFileText(const TItemFlags& items, std::int32_t delay, bool splash) {
  std::string text = "[Settings]\r\n";
  for (std::size_t item = 0; item < items.size(); ++item) {
    text += "Display item " + std::to_string(item + 1) + "=" + (items[item] ? "1" : "0") + "\r\n";
  }
  text += "Display delay=" + std::to_string(delay) + "\r\n";
  text += std::string("Show splash=") + (splash ? "1" : "0") + "\r\n";
  return text;
}

}  // namespace vantorel::test
