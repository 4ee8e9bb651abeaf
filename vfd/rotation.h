// What the display worker does between its library calls: the order of one pass's
// texts, the choice of the next item, the length of the wait, the splash steps and
// the status texts. The Win32 worker only calls the library, sleeps and posts texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/shared_state.h"
#include "vfd/screen_texts.h"

namespace vantorel {

// The worker sleeps in steps of this length, so a stop request ends its wait within
// one step; one tenth of a second of DisplayDelay is two steps.
constexpr int kWaitSleepMs = 50;
constexpr std::int64_t kSleepsPerDelayUnit = 2;
// While the display or the link is down, a pass follows every second.
constexpr std::int64_t kRetrySleepCount = 20;

constexpr char kPreparingText[] = "Preparing";
constexpr char kCannotWriteToVfd[] = "Cannot write to VFD";
constexpr char kNoContactStatus[] = "No contact with T-Balancer";

// Three blanks, the credit line, two blanks: 48 characters.
constexpr char kSplashLine1[] = "   mCubed T-Balancer interface by Brevikmorlan  ";
constexpr char kSplashIndent[] = "   ";
constexpr int kSplashSleepMs = 30;
constexpr int kVfdColumns = 16;

// The lowest selected item above current, else the lowest selected one; nullopt when
// no item is selected. Each flag is read once, so one call gives one consistent
// answer while the user-interface thread flips flags.
std::optional<int> NextSelectedItem(int current, const TSharedState& state);

// The worker's texts and current item across passes. A pass is:
//   PrepareTexts, then find whether the display is usable, then FinishTexts, then
//   write Lines() when usable.
class TDisplayRotation {
 public:
  // Builds the current item's texts, moves on to the next selected item (or shows
  // "Nothing selected" and stays), then lays the alarm override over them.
  void PrepareTexts(const TSharedState& state);
  // Lays the no-contact override over the texts when the display is usable.
  void FinishTexts(bool vfdUsable, const TSharedState& state);

  const TScreenLines& Lines() const { return lines_; }
  // The item whose texts the next pass builds.
  int CurrentItem() const { return currentItem_; }

 private:
  TScreenLines lines_;
  int currentItem_ = 0;
};

// How many 50 ms sleeps the wait after a pass makes: 2 × displayDelay while the
// display and the link are fine (64-bit, so the largest delay cannot wrap to no wait
// at all), none for a delay of 0 or below, else one second's worth.
std::int64_t WaitSleepCount(bool vfdUsable, bool connected, std::int32_t displayDelay);

// The wait itself. Connected is read once when the wait starts; DisplayDelay is read
// again before every sleep, so a change made during the wait counts at once. The
// stop request is looked at before every sleep. Returns the number of sleeps made.
std::int64_t RunWait(bool vfdUsable, const TSharedState& state,
                     const std::function<void(int milliseconds)>& sleep,
                     const std::function<bool()>& stopRequested);

// The splash scroll: step k shows the pieces of both lines at position k with count
// k + 16, one step per character of line 1. Line 2's piece is empty once k passes
// its end.
std::vector<TScreenLines> SplashSteps(const std::string& splashLine1,
                                      const std::string& splashLine2);

// Three blanks followed by the home-page address.
std::string MakeSplashLine2(const std::string& homePage);

// The two status-bar panels after a pass; empty texts clear a panel.
struct TStatusTexts {
  std::string Panel0;  // the T-Balancer link
  std::string Panel1;  // the display
};
TStatusTexts PassStatusTexts(bool vfdUsable, bool connected);

}  // namespace vantorel
