#include "vfd/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/vfd/fake_time.h"
#include "vfd/splash.h"

namespace vantorel {
namespace {

using namespace test;

TEST(StepPacerTest, TheSplashKeepsItsPaceWhenSleepsLastLonger) {
  constexpr int kSteps = 48;
  for (const TSleeperCase& sleeper : kSleepers) {
    SCOPED_TRACE(sleeper.Label);
    TFakeTime time(sleeper.Sleep);
    const std::int64_t start = time.NowUs();
    TStepPacer pacer(time.Clock(), time.Sleeper(), kSplashSleepMs);
    for (int step = 1; step <= kSteps; ++step) {
      pacer.SleepToNextStep();
      // No step ends early, and the run never falls a sleep behind.
      ASSERT_GE(time.NowUs() - start, step * kSplashSleepMs * 1000) << "step " << step;
      ASSERT_LT(time.NowUs() - start, (step + 1) * kSplashSleepMs * 1000) << "step " << step;
    }
  }
}

TEST(StepPacerTest, AfterABlockedCallTheStepsGoOnAtTheirPaceWithoutARush) {
  TFakeTime time;
  TStepPacer pacer(time.Clock(), time.Sleeper(), kSplashSleepMs);
  pacer.SleepToNextStep();
  time.Advance(500 * 1000);  // the display call of step 2 blocked for half a second
  std::int64_t before = time.NowUs();
  for (int step = 2; step <= 5; ++step) {
    pacer.SleepToNextStep();
    EXPECT_EQ(time.NowUs() - before, kSplashSleepMs * 1000) << "step " << step;
    before = time.NowUs();
  }
  // A call that takes less than a step is part of the step's time.
  time.Advance(10 * 1000);
  pacer.SleepToNextStep();
  EXPECT_EQ(time.NowUs() - before, kSplashSleepMs * 1000);
}

struct TJumpingSplashCase {
  const char* Label;
  std::vector<TJump> Jumps;
  std::int64_t LongestStepMs;
  std::int64_t DwellMs;
};

TEST(StepPacerTest, TheSplashSurvivesAClockThatJumps) {
  constexpr int kSteps = 48;
  const std::vector<TJumpingSplashCase> cases = {
      {"no jump", {}, 30, 1440},
      {"back 5 s: the step starts over", {{10, -5 * kSecondUs}}, 60, 1470},
      {"back an hour twice", {{10, -kHourUs}, {30, -kHourUs}}, 60, 1500},
      {"back 20 ms: the step is longer by the jump", {{10, -20 * 1000}}, 50, 1460},
      {"forward 5 s: the next steps keep their pace", {{10, 5 * kSecondUs}}, 30, 1440},
  };
  for (const TJumpingSplashCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TFakeTime time;
    const std::int64_t start = time.NowUs();
    TStepPacer pacer(time.Clock(), JumpingSleeper(time, c.Jumps), kSplashSleepMs);
    std::int64_t longestUs = 0;
    for (int step = 0; step < kSteps; ++step) {
      const std::int64_t before = time.NowUs();
      pacer.SleepToNextStep();
      longestUs = std::max(longestUs, time.NowUs() - before);
    }
    EXPECT_EQ(longestUs, c.LongestStepMs * 1000);
    EXPECT_EQ(time.NowUs() - start, c.DwellMs * 1000);
  }
}

}  // namespace
}  // namespace vantorel
