// The chaos soak's figures: growth per hour pooled over the program's lives, the
// counts of a check, and the draw of the faults.
#include "benchmarks/soak/soak_figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::soak {
namespace {

TEST(GrowthPerHour, PoolsTheSlopeWithinEachLife) {
  struct TCase {
    std::string what;
    std::vector<TPoint> points;
    bool known;
    double perHour;
  };
  const std::vector<TCase> cases = {
      {"one life, 10 a minute", {{1, 1, 100}, {2, 1, 110}, {3, 1, 120}, {4, 1, 130}}, true, 600},
      // A restart starts low again: that drop is no shrinking, and the level of each
      // life is its own.
      {"two lives, the same growth",
       {{1, 1, 500}, {2, 1, 510}, {3, 1, 520}, {4, 2, 100}, {5, 2, 110}, {6, 2, 120}},
       true,
       600},
      {"flat, noisy", {{1, 1, 100}, {2, 1, 104}, {3, 1, 104}, {4, 1, 100}}, true, 0},
      {"a life of one sample counts for nothing",
       {{1, 1, 9000}, {2, 2, 100}, {3, 2, 101}, {4, 2, 102}},
       true,
       60},
      {"only single samples", {{1, 1, 100}, {2, 2, 200}}, false, 0},
      {"no samples", {}, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TGrowth growth = GrowthPerHour(c.points);
    EXPECT_EQ(growth.known, c.known);
    EXPECT_NEAR(growth.perHour, c.perHour, 1e-6);
  }
}

TEST(Check, CountsTimesAgainstItsLimitAndTheMisses) {
  TCheck check("alarm", 15000);
  check.Took(2000);
  check.Took(15000);
  check.Took(17000);
  check.Missed();
  EXPECT_EQ(check.Count(), 3);
  EXPECT_EQ(check.WithinLimit(), 2);
  EXPECT_EQ(check.MissedCount(), 1);
  EXPECT_DOUBLE_EQ(check.WorstMs(), 17000);
  EXPECT_DOUBLE_EQ(check.MeanMs(), 34000.0 / 3);

  TCheck settings("settings", 0);
  settings.Held(true);
  settings.Held(false);
  EXPECT_EQ(settings.Count(), 1);
  EXPECT_EQ(settings.WithinLimit(), 1);
  EXPECT_EQ(settings.MissedCount(), 1);
}

TEST(ShowsNoDataTemperature, FindsTheNoDataTextAsAWholeOnly) {
  const std::string unit =
      "\x20\xB0"
      "C";
  const struct {
    std::string line;
    bool noData;
  } cases[] = {
      {"0.0" + unit, true},    // a sensor without data
      {"20.0" + unit, false},  // a reading ending in 0.0
      {"45.5" + unit, false},
      {"0%       0.0" + unit + "         ", true},  // a channel without data
      {"35%      30.0" + unit + "         ", false},
      {"0.0 l/min", false},  // a flow, no temperature
      {"", false},
      {"10.0" + unit + " 0.0" + unit, true},  // the second one counts
  };
  for (const auto& c : cases) EXPECT_EQ(ShowsNoDataTemperature(c.line), c.noData) << c.line;
}

TEST(DrawFault, DrawsOnlyWhatIsAllowedAndEachInTime) {
  std::mt19937 random(7);
  for (const TFaultInfo& only : kFaults) {
    std::array<bool, kFaultCount> allowed{};
    allowed[static_cast<std::size_t>(only.fault)] = true;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(DrawFault(random, allowed), only.fault) << only.name;
  }
  std::array<bool, kFaultCount> all;
  all.fill(true);
  std::array<int, kFaultCount> drawn{};
  for (int i = 0; i < 5000; ++i) ++drawn[static_cast<std::size_t>(DrawFault(random, all))];
  for (const TFaultInfo& info : kFaults) {
    EXPECT_GT(drawn[static_cast<std::size_t>(info.fault)], 0) << info.name;
  }
}

}  // namespace
}  // namespace vantorel::soak
