// Provisional: the settings file comes with its own change. Until then the defaults
// of a missing file apply and nothing is written.
#include "settings/settings.h"

#include "app/shared_state.h"

namespace vantorel {

std::string SettingsPath() { return {}; }

void LoadSettings(TSettingsControls& controls) {
  constexpr int kBoxCount = 20;
  constexpr std::int32_t kDefaultDelay = 10;
  for (int box = 1; box <= kBoxCount; ++box) controls.SetCheckBoxChecked(box, true);
  SharedState.DisplayDelay = kDefaultDelay;
  controls.SetUpDownPosition(static_cast<std::int16_t>(kDefaultDelay));
  SharedState.ShowSplash = true;
}

std::optional<std::string> SaveSettings() { return std::nullopt; }

}  // namespace vantorel
