/*
 * Each post and take runs as a lambda on the one TReport in handOver_, so texts and alarm share a
 * single closing.
 */
#include "core/status_mailbox.h"

#include <utility>

namespace vantorel {

bool TStatusMailbox::Post(int panel, std::string text) {
  // Panel 2 or -1 stores nothing and asks for no notice.
  if (panel < 0 || panel >= kStatusPanelCount) return false;
  return handOver_.Post(
      [&](TReport& held) { held.Texts[static_cast<std::size_t>(panel)] = std::move(text); });
}

bool TStatusMailbox::PostAlarm(TAlarmReport report) {
  return handOver_.Post([&](TReport& held) { held.Alarm = std::move(report); });
}

TStatusMailbox::TPending TStatusMailbox::Take() {
  return handOver_.Take([](TReport& held) {
    TPending taken;
    // The swap leaves both panels empty, so no text is taken twice.
    taken.swap(held.Texts);
    return taken;
  });
}

std::optional<TAlarmReport> TStatusMailbox::TakeAlarm() {
  return handOver_.TakePart([](TReport& held) {
    std::optional<TAlarmReport> taken;
    taken.swap(held.Alarm);
    return taken;
  });
}

void TStatusMailbox::Close() { handOver_.Close(); }

}  // namespace vantorel
