/*
 * Keeps the latest text per panel and the latest alarm report behind one mutex. Both kinds of post
 * share one flag, so a burst asks for a single notice until Take or NotifyFailed clears it.
 */
#include "core/status_mailbox.h"

#include <utility>

namespace vantorel {

bool TStatusMailbox::Post(int panel, std::string text) {
  if (panel < 0 || panel >= kStatusPanelCount) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return false;
  pending_[static_cast<std::size_t>(panel)] = std::move(text);
  const bool notify = !notified_;
  notified_ = true;
  return notify;
}

bool TStatusMailbox::PostAlarm(TAlarmReport report) {
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return false;
  alarm_ = std::move(report);
  const bool notify = !notified_;
  notified_ = true;
  return notify;
}

std::optional<TAlarmReport> TStatusMailbox::TakeAlarm() {
  std::lock_guard<std::mutex> guard(lock_);
  std::optional<TAlarmReport> taken;
  // Leaves notified_ set; with Take called first, a report posted between the two calls asks for a
  // new notice.
  if (!closed_) taken.swap(alarm_);
  return taken;
}

void TStatusMailbox::NotifyFailed() {
  std::lock_guard<std::mutex> guard(lock_);
  notified_ = false;
}

TStatusMailbox::TPending TStatusMailbox::Take() {
  std::lock_guard<std::mutex> guard(lock_);
  TPending taken;
  if (!closed_) taken.swap(pending_);
  notified_ = false;
  return taken;
}

void TStatusMailbox::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  pending_ = {};
  alarm_.reset();
}

void TStatusMailbox::Reopen() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = false;
  // A notice still outstanding at Close would otherwise silence the first post after reopening.
  notified_ = false;
}

bool TStatusMailbox::Closed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}

}  // namespace vantorel
