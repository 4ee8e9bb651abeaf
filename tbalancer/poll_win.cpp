// One poll pass over the process's DDE link, and the close of the link at shutdown.
#include "tbalancer/poll.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/number_text.h"
#include "tbalancer/poll_pass.h"
#include "tbalancer/silent_items.h"

namespace vantorel {
namespace {

// Room for any separator text of the regional settings, with its zero.
constexpr int kSeparatorCapacity = 8;

// Read at every pass, so that a change of the regional settings shows at the next.
char UserDecimalSeparator() {
  char text[kSeparatorCapacity] = {};
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, kSeparatorCapacity);
  return DecimalSeparatorOf(length > 0 ? std::string_view(text) : std::string_view());
}

// A close of the link came while a pass ran (from inside one of its requests): it is
// carried out when the pass ends, not under the request that waits on the
// conversation.
bool closeAfterPass = false;

// Something asked for inside one of the pass's calls waits for the exchange to end
// (see SetPassEndQuestion): the pass ends after that call.
TPassEndQuestion passEndQuestion = nullptr;
bool cutShortForUser = false;

bool PassMustEnd() {
  if (!cutShortForUser && passEndQuestion && passEndQuestion()) cutShortForUser = true;
  return closeAfterPass || cutShortForUser;
}

// What the passes learnt of the items that let their requests time out. A new DDE
// instance starts without it (see TDdeInstance).
TSilentItems silentItems;

// The DDE link as the requests of a pass see it.
class TLinkServer : public TPassServer {
 public:
  explicit TLinkServer(TDdeLink& link) : link_(link) {}

  bool MayAsk() override { return !PassMustEnd() && link_.CheckConversation(); }

  TRequestResult Request(const std::string& item) override {
    const TReceived received = link_.Request(item);
    if (received.data) return {TRequestOutcome::Data, received.text};
    // No data because the conversation ended during the wait: no answer of the item's,
    // neither a refusal nor a silence of its own.
    if (!link_.CheckConversation()) return {TRequestOutcome::Ended, std::string()};
    if (received.timedOut) return {TRequestOutcome::TimedOut, std::string()};
    return {TRequestOutcome::Refused, std::string()};
  }

  // GetTickCount64, which the 32-bit program supplies itself where Windows lacks it
  // (core/tick_count_win.h); the display worker tells the values' ages by it.
  std::uint64_t NowMs() override { return GetTickCount64(); }

 private:
  TDdeLink& link_;
};

// True when the pass had contact with the server (see RequestItems). The
// conversation stays open until the next pass or the shutdown.
bool RunPass() {
  TDdeLink& link = DdeLink();
  link.Reset(kTBalancerService, kTBalancerTopic);
  // A close, or what the user asked for, met while the reset ended the old
  // conversation: no new one.
  if (PassMustEnd()) return false;
  // A log-off query or a suspend notice during the connect: the fan controller's
  // software may have quit for it, and is not started again now. Nor for what the
  // user asked for meanwhile: it runs first.
  if (!link.Open([] { return !PassMustEnd(); })) return false;
  // Connected stays as it is until the alarm item has been asked.
  TLinkServer server(link);
  return RequestItems(server, silentItems, SharedState, UserDecimalSeparator());
}

bool passRunning = false;

// The link was closed (the poll taken down for a close, the session's end or a sleep)
// since the last pass: what the passes read before says nothing of the return.
bool linkClosedSincePass = false;

// DDE exchanges under way (a pass, the close's disconnect), and who hears that the
// last one has ended.
int exchangesRunning = 0;
std::function<void()> exchangeEnded;

class TExchange {
 public:
  TExchange() { ++exchangesRunning; }
  TExchange(const TExchange&) = delete;
  TExchange& operator=(const TExchange&) = delete;
  ~TExchange() {
    if (--exchangesRunning == 0 && exchangeEnded) exchangeEnded();
  }
};

// Marks a pass as running for its whole life, however it ends.
class TRunningPass {
 public:
  TRunningPass() { passRunning = true; }
  TRunningPass(const TRunningPass&) = delete;
  TRunningPass& operator=(const TRunningPass&) = delete;
  ~TRunningPass() { passRunning = false; }
};

}  // namespace

bool PollPassRunning() { return passRunning; }

bool DdeExchangeRunning() { return exchangesRunning > 0; }

void SetDdeExchangeEndedHandler(std::function<void()> handler) {
  exchangeEnded = std::move(handler);
}

void SetPassEndQuestion(TPassEndQuestion question) { passEndQuestion = question; }

void ForgetSilentItems() { silentItems.Clear(); }

void PollTBalancer() {
  // On Windows, DDEML's synchronous request dispatches this thread's messages while
  // it waits, timer ticks among them: a pass begun there would take the conversation
  // away from the request that waits on it. Passes never overlap.
  if (passRunning) return;
  if (linkClosedSincePass) {
    SharedState.ItemValues.ForgetAnswers();
    linkClosedSincePass = false;
  }
  const TExchange exchange;
  const TRunningPass running;
  cutShortForUser = false;
  bool contact = false;
  try {
    contact = RunPass();
  } catch (const std::exception&) {
    // Out of memory, say: the pass failed like one without contact, and the next
    // pass tries again.
  }
  if (closeAfterPass) {
    // Cut short by the close: it learnt nothing that could stand for the whole pass.
    // A close met inside this disconnect finds nothing more to end, and leaves no mark
    // for the next pass.
    DdeLink().Disconnect();
    closeAfterPass = false;
    return;
  }
  // Cut short for what the user asked: as the alarm's last request left it.
  if (cutShortForUser) return;
  // As the alarm's request left it, or false for a pass that never got so far.
  SharedState.Connected = contact;
}

void CloseTBalancerLink() {
  linkClosedSincePass = true;
  // Windows delivers sent messages (the log-off query, a suspend notice) while a
  // synchronous request waits; ending the conversation under that request frees
  // what DDEML still uses when the request returns (Wine's crashes there). The pass
  // asks nothing more and closes the link when it ends.
  if (passRunning) {
    closeAfterPass = true;
    return;
  }
  const TExchange exchange;
  DdeLink().Disconnect();
}

void CloseTBalancerLinkSoon() {
  linkClosedSincePass = true;
  if (passRunning) {
    closeAfterPass = true;
    return;
  }
  // A server that does not answer the terminate holds DdeDisconnect for its time-out
  // (10 s in Wine's DDEML): never inside the handler that Windows waits for. When it
  // runs, it is an exchange like any other: no window opens inside it.
  DdeLink().DisconnectSoon([] {
    const TExchange exchange;
    DdeLink().Disconnect();
  });
}

}  // namespace vantorel
