#include "app/tray_status.h"

#include "app/display_cells.h"
#include "vfd/pass_status.h"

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

TAlarmNotice TAlarmNotices::Report(const TAlarmReport& report) {
  switch (report.Kind) {
    case TAlarmReport::TKind::NoContact:
      return {};
    case TAlarmReport::TKind::NoAlarm:
      if (!standing_) return {};
      standing_.reset();
      return {TAlarmNotice::TAction::Remove, {}};
    case TAlarmReport::TKind::Alarm:
      break;
  }
  if (standing_ == report.Code) return {};
  standing_ = report.Code;
  return {TAlarmNotice::TAction::Raise, report.Line};
}

void TTrayStatus::SetStatusText(int panel, const std::string& text) {
  if (panel == kLinkStatusPanel) troubles_.NoContact = !text.empty();
  if (panel == kDisplayStatusPanel) troubles_.CannotWrite = !text.empty();
}

TAlarmNotice TTrayStatus::SetAlarm(const TAlarmReport& report) {
  // A code's control bytes would break the tip's lines: blank, as on the display.
  TAlarmReport shown = report;
  shown.Line = DisplayGlyphs(report.Line);
  // Only an alarm that the pass showed with contact stands in the tip.
  troubles_.AlarmLine.reset();
  if (shown.Kind == TAlarmReport::TKind::Alarm) troubles_.AlarmLine = shown.Line;
  return notices_.Report(shown);
}

}  // namespace vantorel
