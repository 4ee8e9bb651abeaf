#include "app/tray_status.h"

#include "vfd/rotation.h"

namespace vantorel {

std::string TrayTip(const TTrayTroubles& troubles) {
  std::string tip = kTrayTipTitle;
  if (troubles.AlarmLine) {
    tip += kTrayTipLineBreak;
    tip += kTrayTipHardwareError + *troubles.AlarmLine;
  }
  // In the status bar's own words.
  if (troubles.NoContact) tip += kTrayTipLineBreak + std::string(kNoContactStatus);
  if (troubles.CannotWrite || troubles.LibraryStuck) {
    tip += kTrayTipLineBreak + std::string(kCannotWriteToVfd);
  }
  return tip;
}

std::optional<std::string> TAlarmNotices::Report(const TAlarmReport& report) {
  switch (report.Kind) {
    case TAlarmReport::TKind::NoContact:
      return std::nullopt;
    case TAlarmReport::TKind::NoAlarm:
      standing_.reset();
      return std::nullopt;
    case TAlarmReport::TKind::Alarm:
      break;
  }
  if (standing_ == report.Code) return std::nullopt;
  standing_ = report.Code;
  return report.Line;
}

void TTrayStatus::SetStatusText(int panel, const std::string& text) {
  if (panel == kLinkStatusPanel) troubles_.NoContact = !text.empty();
  if (panel == kDisplayStatusPanel) troubles_.CannotWrite = !text.empty();
}

std::optional<std::string> TTrayStatus::SetAlarm(const TAlarmReport& report) {
  // Only an alarm that the pass showed with contact stands in the tip.
  troubles_.AlarmLine.reset();
  if (report.Kind == TAlarmReport::TKind::Alarm) troubles_.AlarmLine = report.Line;
  return notices_.Report(report);
}

}  // namespace vantorel
