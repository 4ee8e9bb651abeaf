#include "vfd/rotation.h"

#include <cstddef>

namespace vantorel {

std::optional<int> NextSelectedItem(int current, const TSharedState& state) {
  std::optional<int> first;
  for (int item = 0; item < kDisplayItemCount; ++item) {
    if (!state.DisplayItem[static_cast<std::size_t>(item)].load()) continue;
    if (item > current) return item;
    if (!first) first = item;
  }
  return first;
}

void TDisplayRotation::PrepareTexts(const TSharedState& state) {
  BuildItemLines(currentItem_, state, lines_);
  if (const std::optional<int> next = NextSelectedItem(currentItem_, state)) {
    currentItem_ = *next;
  } else {
    ApplyNothingSelected(lines_);
  }
  ApplyAlarmOverride(state, lines_);
}

void TDisplayRotation::FinishTexts(bool vfdUsable, const TSharedState& state) {
  ApplyNoContactOverride(vfdUsable, state, lines_);
}

std::int64_t WaitSleepCount(bool vfdUsable, bool connected, std::int32_t displayDelay) {
  if (!vfdUsable || !connected) return kRetrySleepCount;
  if (displayDelay <= 0) return 0;
  return kSleepsPerDelayUnit * static_cast<std::int64_t>(displayDelay);
}

std::int64_t RunWait(bool vfdUsable, const TSharedState& state,
                     const std::function<void(int milliseconds)>& sleep,
                     const std::function<bool()>& stopRequested) {
  const bool connected = state.Connected.load();
  std::int64_t count = 0;
  while (count < WaitSleepCount(vfdUsable, connected, state.DisplayDelay.load()) &&
         !stopRequested()) {
    sleep(kWaitSleepMs);
    ++count;
  }
  return count;
}

std::vector<TScreenLines> SplashSteps(const std::string& splashLine1,
                                      const std::string& splashLine2) {
  std::vector<TScreenLines> steps;
  const int length = static_cast<int>(splashLine1.size());
  steps.reserve(splashLine1.size());
  for (int k = 0; k < length; ++k) {
    steps.push_back({CopyPiece(splashLine1, k, k + kVfdColumns),
                     CopyPiece(splashLine2, k, k + kVfdColumns)});
  }
  return steps;
}

std::string MakeSplashLine2(const std::string& homePage) {
  return kSplashIndent + homePage;
}

TStatusTexts PassStatusTexts(bool vfdUsable, bool connected) {
  return {connected ? std::string() : kNoContactStatus,
          vfdUsable ? std::string() : kCannotWriteToVfd};
}

}  // namespace vantorel
