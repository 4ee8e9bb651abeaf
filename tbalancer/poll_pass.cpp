#include "tbalancer/poll_pass.h"

#include "tbalancer/number_text.h"

namespace vantorel {
namespace {

void WriteNoDataTexts(TSharedState& state, char separator) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (state.ItemNames[slot].empty()) continue;
    state.ItemValues.WriteNoData(
        slot, ConvertReceivedText(slot, std::string(), state.ModeNames, separator));
  }
}

// Tells the values when the pass began and ended, however it ends.
class TTimedPass {
 public:
  TTimedPass(TPassServer& server, TItemValues& values) : server_(server), values_(values) {
    values_.PassBegins(server_.NowMs());
  }
  TTimedPass(const TTimedPass&) = delete;
  TTimedPass& operator=(const TTimedPass&) = delete;
  ~TTimedPass() { values_.PassEnds(server_.NowMs()); }

 private:
  TPassServer& server_;
  TItemValues& values_;
};

}  // namespace

bool RequestItems(TPassServer& server, TSilentItems& silent, TSharedState& state,
                  char decimalSeparator) {
  WriteNoDataTexts(state, decimalSeparator);
  TPassRecord pass(silent);
  const TTimedPass timed(server, state.ItemValues);
  for (const int slot : silent.RequestOrder(state.ItemNames)) {
    if (!server.MayAsk()) break;
    const TRequestResult result = server.Request(state.ItemNames[slot]);
    const std::uint64_t now = server.NowMs();
    if (result.Outcome == TRequestOutcome::Ended) {
      state.ItemValues.NotAnswered(slot, now);
      break;
    }
    if (result.Outcome == TRequestOutcome::TimedOut) {
      pass.TimedOut(slot);
      state.ItemValues.NotAnswered(slot, now);
      if (slot == kAlarmSlot) state.Connected = false;
      break;
    }
    const bool data = result.Outcome == TRequestOutcome::Data;
    pass.Answered(slot, data);
    if (slot == kAlarmSlot) {
      // The code first, then the verdict: the worker never sees contact beside an
      // alarm code older than this answer.
      if (data) {
        state.ItemValues.Write(slot, result.Text, now);
      } else {
        state.ItemValues.NotAnswered(slot, now);
      }
      state.Connected = data;
      continue;
    }
    state.ItemValues.Write(slot,
                           ConvertReceivedText(slot, data ? result.Text : std::string(),
                                               state.ModeNames, decimalSeparator),
                           now);
  }
  return pass.Contact();
}

}  // namespace vantorel
