// A scripted clock for the wait and the pacer: a time that only the sleeps move,
// sleepers that last longer than asked as Windows' do, and jumps of the clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "vfd/pacer.h"

namespace vantorel::test {

// How long a sleep of the given milliseconds really lasts: the time after it, from
// the time before it (both in microseconds).
using TSleepModel = std::function<std::int64_t(std::int64_t now, int ms)>;

// Windows' system clock ticks 64 times a second.
constexpr std::int64_t kTickUs = 15625;

inline std::int64_t RoundUp(std::int64_t value, std::int64_t step) {
  return (value + step - 1) / step * step;
}

struct TSleeperCase {
  const char* Label;
  TSleepModel Sleep;
};

inline const TSleeperCase kSleepers[] = {
    {"exact", [](std::int64_t now, int ms) { return now + ms * 1000; }},
    {"each sleep rounded up to whole 15.6 ms ticks",
     [](std::int64_t now, int ms) { return now + RoundUp(ms * 1000, kTickUs); }},
    {"each sleep ends at the first tick after the time asked",
     [](std::int64_t now, int ms) { return RoundUp(now + ms * 1000, kTickUs); }},
    {"each sleep 9 ms late (a loaded machine)",
     [](std::int64_t now, int ms) { return now + ms * 1000 + 9000; }},
};

// A clock that only the sleeps move, from a time that lies between two ticks; Jump
// moves what the clock says without time passing, as a performance counter that
// jumps does.
class TFakeTime {
 public:
  explicit TFakeTime(TSleepModel model = kSleepers[0].Sleep) : model_(std::move(model)) {}
  TWaitClock Clock() {
    return [this] { return std::chrono::microseconds(now_ + jumped_); };
  }
  TSleeper Sleeper(const std::function<void(int)>& afterSleep = {}) {
    return [this, afterSleep](int ms) {
      sleeps_.push_back(ms);
      now_ = model_(now_, ms);
      if (afterSleep) afterSleep(ms);
    };
  }
  std::int64_t NowUs() const { return now_; }
  void Advance(std::int64_t us) { now_ += us; }
  void Jump(std::int64_t us) { jumped_ += us; }
  const std::vector<int>& Sleeps() const { return sleeps_; }

 private:
  TSleepModel model_;
  // The time that really passed, and how far the clock is off it.
  std::int64_t now_ = 7 * 1000 + 300;
  std::int64_t jumped_ = 0;
  std::vector<int> sleeps_;
};

// Jumps of the clock, each after the given count of sleeps (the counters of a
// multi-core XP machine's cores disagree, and the thread moves between them).
struct TJump {
  std::size_t AfterSleeps;
  std::int64_t Us;
};
constexpr std::int64_t kSecondUs = 1000 * 1000;
constexpr std::int64_t kHourUs = 3600 * kSecondUs;

// A sleeper on `time` that makes the jumps.
inline TSleeper JumpingSleeper(TFakeTime& time, const std::vector<TJump>& jumps) {
  return time.Sleeper([&time, jumps](int) {
    for (const TJump& jump : jumps) {
      if (jump.AfterSleeps == time.Sleeps().size()) time.Jump(jump.Us);
    }
  });
}

}  // namespace vantorel::test
