/*
 * Checks the mailbox that carries status texts and alarm reports from a worker thread to the
 * window. A post returns true when the window has to be told, then false until the next Take, so
 * one notice covers several posts. Take hands over the latest text of each panel and TakeAlarm the
 * latest report, and neither gives the same thing twice. NotifyFailed makes the next post ask for
 * a notice again, Close drops what is waiting and refuses more, and Reopen lets posts in again.
 */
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
  // Three posts leave two texts, since the empty one replaced the display panel's first. An empty
  // text still counts as posted; a panel without a new text gives nullopt, as the second Take
  // shows.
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
  // Without this the mailbox would go on taking the window as told, and "b" would wait without a
  // notice.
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

// The alarm report shares the texts' one notice: a pass that posts both tells the
// window once, and whichever comes first after a Take tells it again.
TEST(StatusMailbox, TheAlarmReportRidesWithTheTextsAndTheLatestWins) {
  const TAlarmReport overheating{TAlarmReport::TKind::Alarm, "18", "Overheating"};
  const TAlarmReport noContact{TAlarmReport::TKind::NoContact, "", ""};
  TStatusMailbox mailbox;
  EXPECT_TRUE(mailbox.PostAlarm(overheating));
  EXPECT_FALSE(mailbox.Post(kLinkStatusPanel, ""));
  EXPECT_FALSE(mailbox.PostAlarm(noContact));
  mailbox.Take();
  EXPECT_EQ(mailbox.TakeAlarm(), noContact);
  EXPECT_FALSE(mailbox.TakeAlarm().has_value());
  // Told again by the first post after the Take, a report as a text.
  EXPECT_TRUE(mailbox.PostAlarm(overheating));
  // Take allows the next notice but leaves the report where it is: the text posted next returns
  // true, and TakeAlarm still finds the report afterwards.
  mailbox.Take();
  EXPECT_TRUE(mailbox.Post(kLinkStatusPanel, ""));
  EXPECT_EQ(mailbox.TakeAlarm(), overheating);
  // A failed notice is retried by the next report too.
  mailbox.Take();
  EXPECT_TRUE(mailbox.PostAlarm(overheating));
  mailbox.NotifyFailed();
  EXPECT_TRUE(mailbox.PostAlarm(noContact));
}

TEST(StatusMailbox, NoAlarmReportPassesAfterClosingAlsoOnePostedJustBefore) {
  TStatusMailbox mailbox;
  mailbox.PostAlarm({TAlarmReport::TKind::Alarm, "18", "Overheating"});
  mailbox.Close();
  EXPECT_FALSE(mailbox.PostAlarm({TAlarmReport::TKind::NoAlarm, "", ""}));
  EXPECT_FALSE(mailbox.TakeAlarm().has_value());
  mailbox.Reopen();
  // Reopening does not bring back the report that Close dropped.
  EXPECT_FALSE(mailbox.TakeAlarm().has_value());
  EXPECT_TRUE(mailbox.PostAlarm({TAlarmReport::TKind::NoAlarm, "", ""}));
  EXPECT_TRUE(mailbox.TakeAlarm().has_value());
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
    // A Take between two posts finds no text, which is no error here.
    if (pending[kLinkStatusPanel]) {
      const std::string& text = *pending[kLinkStatusPanel];
      EXPECT_TRUE(text == "short" || text == longText);
    }
  }
  worker.join();
}

}  // namespace
}  // namespace vantorel
