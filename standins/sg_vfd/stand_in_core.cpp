/*
 * Settles whether opens and writes succeed and keeps the image they leave. A write is counted and
 * judged by NextWrite before any wait, while EndWrite tests only afterwards whether the display is
 * open. Nothing here waits; the time is handed to the caller.
 */
#include "standins/sg_vfd/stand_in_core.h"

namespace vantorel::sgvfd {

std::string VisiblePart(std::string_view text) {
  return std::string(text.substr(0, kDisplayColumns));
}

bool TFailurePlan::NextOpenFails() {
  ++opens_;
  const TInitFail& rule = settings_.initFail;
  // With a count of 2, opens 1 and 2 fail and the third succeeds.
  return rule.always || opens_ <= rule.count;
}

TFailurePlan::TWritePlan TFailurePlan::NextWrite(bool blank) {
  ++writes_;
  TWritePlan write;
  write.fails = WriteFails(writes_);
  if (settings_.writeBlockMs > 0 && writes_ >= settings_.writeBlockFrom) {
    write.blockMs = settings_.writeBlockMs;
  }
  // A blank waits the longer of the two.
  if (blank && settings_.blankBlockMs > write.blockMs) write.blockMs = settings_.blankBlockMs;
  return write;
}

bool TFailurePlan::WriteFails(std::uint64_t number) const {
  // With only an interval given, the first failure comes after one interval.
  const std::uint64_t first =
      settings_.writeFailAt > 0 ? settings_.writeFailAt : settings_.writeFailEvery;
  if (first == 0 || number < first) return false;
  if (number == first) return true;
  const std::uint64_t every = settings_.writeFailEvery;
  // With writeFailAt 3 and writeFailEvery 5, writes 3, 8 and 13 fail; with writeFailAt 0, writes 5
  // and 10 do.
  return every > 0 && (number - first) % every == 0;
}

bool TStandInCore::Init() {
  if (plan_.NextOpenFails()) return false;
  image_.open = true;
  return true;
}

bool TStandInCore::EndWrite(const TFailurePlan::TWritePlan& write, std::string_view upper,
                            std::string_view lower) {
  if (write.fails || !image_.open) return false;
  image_.upper = VisiblePart(upper);
  image_.lower = VisiblePart(lower);
  return true;
}

// The plan's counts run on, so the next open does not begin a new series of failures.
void TStandInCore::Uninit() { image_ = TDisplayImage{}; }

}  // namespace vantorel::sgvfd
