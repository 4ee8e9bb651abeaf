#include "settings/settings_store.h"

#include "core/shared_state.h"
#include "settings/settings_rules.h"

namespace vantorel {
namespace {

void Apply(const TSetting& setting, std::int32_t value, TSettingsControls& controls) {
  switch (setting.field) {
    case TSettingField::DisplayItem:
      // The box's click handler copies the boxes into DisplayItem when its state
      // changes; the start-up step copies them once more afterwards.
      controls.SetCheckBoxChecked(setting.item + 1, value != 0);
      break;
    case TSettingField::DisplayDelay:
      // Kept whole, without a range check; the up-down takes its range only when
      // the window is first shown.
      SharedState.DisplayDelay = value;
      controls.SetUpDownPosition(UpDownPositionOf(value));
      break;
    case TSettingField::ShowSplash:
      SharedState.ShowSplash = value != 0;
      break;
  }
}

std::int32_t CurrentValue(const TSetting& setting) {
  switch (setting.field) {
    case TSettingField::DisplayItem:
      return SharedState.DisplayItem[static_cast<std::size_t>(setting.item)] ? 1 : 0;
    case TSettingField::DisplayDelay:
      return SharedState.DisplayDelay;
    case TSettingField::ShowSplash:
      return SharedState.ShowSplash ? 1 : 0;
  }
  return setting.defaultValue;
}

}  // namespace

void LoadSettingsFrom(TProfileFile& file, TSettingsControls& controls) {
  for (const TSetting& setting : SettingsTable()) {
    Apply(setting, SettingValueOf(setting, file.Read(setting.section, setting.key)), controls);
  }
}

bool SaveSettingsTo(TProfileFile& file) {
  for (const TSetting& setting : SettingsTable()) {
    if (!file.Write(setting.section, setting.key, SettingText(setting, CurrentValue(setting)))) {
      return false;
    }
  }
  return true;
}

}  // namespace vantorel
