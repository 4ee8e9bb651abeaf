#include "vfd/splash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

namespace vantorel {
namespace {

TEST(SplashTest, StepsFollowThePieceRule) {
  const std::string line1 = kSplashLine1;
  ASSERT_EQ(line1.size(), 48u);
  const std::string line2 = MakeSplashLine2("www.example.org");
  ASSERT_EQ(line2, "   www.example.org");
  const std::vector<TScreenLines> steps = SplashSteps(line1, line2);
  ASSERT_EQ(steps.size(), 48u);

  // Step, first character (from 1) and length of the piece of line 1.
  const std::vector<std::tuple<int, std::size_t, std::size_t>> pieces = {
      {0, 1, 16}, {1, 1, 17}, {2, 2, 18}, {16, 16, 32}, {17, 17, 32}, {33, 33, 16}, {47, 47, 2},
  };
  for (const auto& [step, first, length] : pieces) {
    SCOPED_TRACE(step);
    EXPECT_EQ(steps[step].Line1, line1.substr(first - 1, length));
  }
  EXPECT_EQ(steps[0].Line1, "   mCubed T-Bala");
  EXPECT_EQ(steps[47].Line1, "  ");
  EXPECT_EQ(steps[2].Line2, line2.substr(1));  // shorter than the count
  EXPECT_EQ(steps[18].Line2, "g");             // its last character
  for (std::size_t k = 19; k < steps.size(); ++k) EXPECT_EQ(steps[k].Line2, "") << k;
}

TEST(SplashTest, ScrollsOneColumnPerStepAfterTheFirstTwo) {
  const std::string line1 = kSplashLine1;
  const std::vector<TScreenLines> steps = SplashSteps(line1, "");
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::size_t firstShown = k == 0 ? 0 : k - 1;
    EXPECT_EQ(steps[k].Line1.substr(0, 16), line1.substr(firstShown, 16)) << k;
  }
  EXPECT_TRUE(SplashSteps("", "line 2").empty());
}

}  // namespace
}  // namespace vantorel
