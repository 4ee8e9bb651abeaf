#include "vfd/pass_status.h"

#include <optional>

#include "vfd/rotation.h"
#include "vfd/screen_texts.h"

namespace vantorel {

TStatusTexts PassStatusTexts(bool vfdUsable, bool connected) {
  return {connected ? std::string() : kNoContactStatus,
          vfdUsable ? std::string() : kCannotWriteToVfd};
}

TAlarmReport PassAlarmReport(bool connected, const TDisplayRotation& rotation) {
  if (!connected) return {TAlarmReport::TKind::NoContact, {}, {}};
  const std::optional<std::string>& code = rotation.ShownAlarmCode();
  if (!code) return {TAlarmReport::TKind::NoAlarm, {}, {}};
  return {TAlarmReport::TKind::Alarm, *code, CopyPiece(rotation.Lines().Line2, 1, kVfdColumns)};
}

}  // namespace vantorel
