#include "core/display_mirror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace vantorel {
namespace {

const TMirroredDisplay kItem{"Water in",
                             "45.5 \xB0"
                             "C",
                             ""};
const TMirroredDisplay kDark{"Water in",
                             "45.5 \xB0"
                             "C",
                             "Cannot write to VFD"};

TEST(DisplayMirror, TellsTheWindowOnceUntilItTakesTheLatestLines) {
  TDisplayMirror mirror;
  EXPECT_TRUE(mirror.Post(kItem));
  EXPECT_FALSE(mirror.Post(kDark));
  EXPECT_EQ(mirror.Take(), kDark);
  EXPECT_TRUE(mirror.Post(kItem));
  EXPECT_EQ(mirror.Take(), kItem);
}

// A window that opens later shows the latest lines at once; before any, blank ones.
TEST(DisplayMirror, KeepsTheLatestLinesForAWindowThatOpensLater) {
  TDisplayMirror mirror;
  EXPECT_EQ(mirror.Take(), TMirroredDisplay{});
  mirror.Post(kDark);
  mirror.NotifyFailed();  // no window yet
  EXPECT_EQ(mirror.Take(), kDark);
  EXPECT_EQ(mirror.Take(), kDark);
}

TEST(DisplayMirror, AFailedNotificationIsRetriedByTheNextPost) {
  TDisplayMirror mirror;
  EXPECT_TRUE(mirror.Post(kItem));
  mirror.NotifyFailed();
  EXPECT_TRUE(mirror.Post(kDark));
}

// While the display is taken down it is blank, and a stopping worker's last lines
// do not reach the window; opened again, the next worker's do.
TEST(DisplayMirror, ClosedItHoldsBlankLinesAndTakesNothingUntilReopened) {
  TDisplayMirror mirror;
  mirror.Post(kItem);
  EXPECT_FALSE(mirror.Close());  // the window is told of kItem already
  EXPECT_EQ(mirror.Take(), TMirroredDisplay{});
  EXPECT_FALSE(mirror.Post(kDark));
  EXPECT_EQ(mirror.Take(), TMirroredDisplay{});
  EXPECT_TRUE(mirror.Close());
  mirror.Take();
  mirror.Reopen();
  EXPECT_TRUE(mirror.Post(kDark));
  EXPECT_EQ(mirror.Take(), kDark);
}

TEST(DisplayMirror, LinesFromAnotherThreadArriveWhole) {
  TDisplayMirror mirror;
  const TMirroredDisplay longLines{std::string(4096, 'x'), std::string(4096, 'y'), "z"};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) mirror.Post(i % 2 ? longLines : kItem);
    done = true;
  });
  while (!done) {
    const TMirroredDisplay taken = mirror.Take();
    EXPECT_TRUE(taken == longLines || taken == kItem || taken == TMirroredDisplay{});
  }
  worker.join();
}

}  // namespace
}  // namespace vantorel
