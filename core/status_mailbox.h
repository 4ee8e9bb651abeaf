// Hands the display worker's status-bar texts, and what its pass showed of the
// T-Balancer's alarm, to the user-interface thread. The worker posts; the window
// takes what is pending on its own thread. Once closed (at shutdown) nothing more is
// handed over, also a text posted just before.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/hand_over.h"

namespace vantorel {

constexpr int kStatusPanelCount = 2;
constexpr int kLinkStatusPanel = 0;
constexpr int kDisplayStatusPanel = 1;

// What a pass of the display worker showed of the T-Balancer's alarm: no contact
// (whatever alarm code was last read is not current), no alarm (the code is "0"), or
// the alarm with its code and the lower line as the display shows it.
struct TAlarmReport {
  enum class TKind { NoContact, NoAlarm, Alarm };
  TKind Kind = TKind::NoContact;
  std::string Code;  // Alarm only
  std::string Line;  // Alarm only; Windows-1252 bytes
  bool operator==(const TAlarmReport& other) const {
    return Kind == other.Kind && Code == other.Code && Line == other.Line;
  }
};

class TStatusMailbox {
 public:
  using TPending = std::array<std::optional<std::string>, kStatusPanelCount>;

  // True when the window needs telling: the first text since the last Take.
  bool Post(int panel, std::string text);
  // The window could not be told: the next Post tries again.
  void NotifyFailed() { handOver_.NotifyFailed(); }
  // The texts posted since the last Take, the latest per panel.
  TPending Take();
  // The alarm report rides with the texts: the same notice tells the window of both,
  // and the window takes both when it is told.
  bool PostAlarm(TAlarmReport report);
  // The latest report posted since the last TakeAlarm.
  std::optional<TAlarmReport> TakeAlarm();
  // The window is not told: a closed mailbox has nothing for the bar.
  void Close();
  void Reopen() { handOver_.Reopen(); }
  bool Closed() const { return handOver_.Closed(); }

 private:
  struct TReport {
    TPending Texts;
    std::optional<TAlarmReport> Alarm;
  };
  THandOver<TReport> handOver_;
};

}  // namespace vantorel
