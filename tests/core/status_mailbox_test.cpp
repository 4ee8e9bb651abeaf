#include "core/status_mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace vantorel {
namespace {

TEST(StatusMailbox, TellsTheWindowOnceUntilItTakesTheTexts) {
  TStatusMailbox mailbox;
  EXPECT_TRUE(mailbox.Post(kDisplayStatusPanel, "Cannot write to VFD"));
  EXPECT_FALSE(mailbox.Post(kLinkStatusPanel, "No contact with T-Balancer"));
  EXPECT_FALSE(mailbox.Post(kDisplayStatusPanel, ""));
  const auto pending = mailbox.Take();
  EXPECT_EQ(pending[kLinkStatusPanel], "No contact with T-Balancer");
  EXPECT_EQ(pending[kDisplayStatusPanel], "");  // the latest text wins, also an empty one
  const auto none = mailbox.Take();
  EXPECT_FALSE(none[kLinkStatusPanel].has_value());
  EXPECT_FALSE(none[kDisplayStatusPanel].has_value());
  EXPECT_TRUE(mailbox.Post(kLinkStatusPanel, "again"));
}

TEST(StatusMailbox, AFailedNotificationIsRetriedByTheNextPost) {
  TStatusMailbox mailbox;
  EXPECT_TRUE(mailbox.Post(kLinkStatusPanel, "a"));
  mailbox.NotifyFailed();
  EXPECT_TRUE(mailbox.Post(kLinkStatusPanel, "b"));
  EXPECT_EQ(mailbox.Take()[kLinkStatusPanel], "b");
}

TEST(StatusMailbox, NothingPassesAfterClosingAlsoATextPostedJustBefore) {
  TStatusMailbox mailbox;
  mailbox.Post(kDisplayStatusPanel, "posted before shutdown");
  mailbox.Close();
  EXPECT_FALSE(mailbox.Post(kDisplayStatusPanel, "posted after"));
  const auto pending = mailbox.Take();
  EXPECT_FALSE(pending[kDisplayStatusPanel].has_value());
  EXPECT_FALSE(mailbox.Post(3, "no such panel"));
}

TEST(StatusMailbox, TextsFromAnotherThreadArriveWhole) {
  TStatusMailbox mailbox;
  const std::string longText(4096, 'x');
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) mailbox.Post(kLinkStatusPanel, i % 2 ? longText : "short");
    done = true;
  });
  while (!done) {
    const auto pending = mailbox.Take();
    if (pending[kLinkStatusPanel]) {
      const std::string& text = *pending[kLinkStatusPanel];
      EXPECT_TRUE(text == "short" || text == longText);
    }
  }
  worker.join();
}

}  // namespace
}  // namespace vantorel
