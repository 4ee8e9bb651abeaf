#include "vcl/scaling.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

struct TScaleCase {
  int value;
  int pixelsPerInch;
  int expected;
};

class ScaleDesignPixelsTest : public ::testing::TestWithParam<TScaleCase> {};

TEST_P(ScaleDesignPixelsTest, RoundsAsMulDivDoes) {
  const TScaleCase& c = GetParam();
  EXPECT_EQ(ScaleDesignPixels(c.value, c.pixelsPerInch), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ScaleDesignPixelsTest,
    ::testing::Values(
        // At 96 nothing changes.
        TScaleCase{400, 96, 400}, TScaleCase{311, 96, 311}, TScaleCase{-11, 96, -11},
        // Halves go away from zero, also for the negative font heights.
        TScaleCase{311, 144, 467}, TScaleCase{197, 144, 296}, TScaleCase{463, 144, 695},
        TScaleCase{-11, 144, -17}, TScaleCase{-11, 120, -14}, TScaleCase{11, 120, 14},
        TScaleCase{-3, 144, -5}, TScaleCase{3, 144, 5},
        // Below a half goes down, above it up.
        TScaleCase{13, 120, 16}, TScaleCase{97, 120, 121}, TScaleCase{17, 120, 21},
        TScaleCase{400, 192, 800}, TScaleCase{0, 144, 0},
        // The product does not overflow before the division.
        TScaleCase{20000000, 480, 100000000}));

TEST(ScaleDesignRectTest, ScalesTheEdgesSoThatNeighboursStillMeet) {
  // 97 wide from 16: the right edge 113 becomes 169.5, rounded to 170.
  const TDesignRect box = ScaleDesignRect({16, 32, 97, 17}, 144);
  EXPECT_EQ(box.left, 24);
  EXPECT_EQ(box.top, 48);
  EXPECT_EQ(box.width, 146);
  EXPECT_EQ(box.height, 26);
  // The edit box ends where its up-down begins, in the design and scaled alike.
  for (int pixelsPerInch : {96, 120, 144, 168, 192}) {
    const TDesignRect edit = ScaleDesignRect({136, 240, 25, 21}, pixelsPerInch);
    const TDesignRect arrows = ScaleDesignRect({161, 240, 15, 21}, pixelsPerInch);
    EXPECT_EQ(edit.left + edit.width, arrows.left) << pixelsPerInch;
  }
}

}  // namespace
}  // namespace vantorel
