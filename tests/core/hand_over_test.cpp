#include "core/hand_over.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace vantorel {
namespace {

// What a post does to a text held.
auto Set(const std::string& text) {
  return [text](std::string& held) { held = text; };
}
auto Append(const std::string& text) {
  return [text](std::string& held) { held += text; };
}
std::string Copy(const std::string& held) { return held; }

TEST(HandOver, TellsTheWindowOnceUntilItTakesAndAFailedNoticeIsRetried) {
  THandOver<std::string> handOver;
  EXPECT_TRUE(handOver.Post(Set("a")));
  EXPECT_FALSE(handOver.Post(Append("b")));
  EXPECT_EQ(handOver.Take(&Copy), "ab");
  EXPECT_TRUE(handOver.Post(Set("c")));
  handOver.NotifyFailed();
  EXPECT_TRUE(handOver.Post(Set("d")));
  EXPECT_FALSE(handOver.Post(Set("e")));
}

// A part taken right after the rest leaves the notice to the Take.
TEST(HandOver, APartTakenLeavesTheNoticeAsItWas) {
  THandOver<std::string> handOver;
  EXPECT_TRUE(handOver.Post(Set("a")));
  EXPECT_EQ(handOver.TakePart(&Copy), "a");
  EXPECT_FALSE(handOver.Post(Set("b")));
  handOver.Take(&Copy);
  EXPECT_EQ(handOver.TakePart(&Copy), "b");
  EXPECT_TRUE(handOver.Post(Set("c")));
}

TEST(HandOver, ClosedItHoldsAnEmptyValueAndRefusesPostsUntilReopened) {
  THandOver<std::string> handOver;
  EXPECT_FALSE(handOver.Closed());
  handOver.Post(Set("posted before the close"));
  EXPECT_FALSE(handOver.Close());  // the window is told already
  EXPECT_TRUE(handOver.Closed());
  EXPECT_EQ(handOver.Take(&Copy), "");
  EXPECT_FALSE(handOver.Post(Set("posted after")));
  EXPECT_EQ(handOver.Take(&Copy), "");
  EXPECT_TRUE(handOver.Close());  // nothing told since the Take: tell of the empty value
  handOver.Reopen();
  EXPECT_FALSE(handOver.Closed());
  EXPECT_EQ(handOver.Take(&Copy), "");
  EXPECT_TRUE(handOver.Post(Set("after the reopen")));
  EXPECT_EQ(handOver.Take(&Copy), "after the reopen");
}

// A notice from before the close may have gone to a window that took nothing since:
// reopened, the first post tells again.
TEST(HandOver, ReopenedTheFirstPostTellsTheWindowAgain) {
  THandOver<std::string> handOver;
  EXPECT_TRUE(handOver.Post(Set("told, never taken")));
  handOver.Close();
  handOver.Reopen();
  EXPECT_TRUE(handOver.Post(Set("a")));
}

TEST(HandOver, ValuesPostedFromAnotherThreadArriveWhole) {
  THandOver<std::string> handOver;
  const std::string longText(4096, 'x');
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) handOver.Post(Set(i % 2 ? longText : "short"));
    done = true;
  });
  while (!done) {
    const std::string taken = handOver.Take(&Copy);
    EXPECT_TRUE(taken.empty() || taken == "short" || taken == longText);
  }
  worker.join();
}

}  // namespace
}  // namespace vantorel
