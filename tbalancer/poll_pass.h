// The platform-free parts of a poll pass: the names of the conversation, the command
// that starts the T-Balancer software, the request time-out, the decimal separator
// taken from the regional settings, the text made from received bytes, cut at a
// bound, and the requests of a pass with what they store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/shared_state.h"
#include "tbalancer/silent_items.h"

namespace vantorel {

constexpr char kTBalancerService[] = "tbannav";
constexpr char kTBalancerTopic[] = "tban";

// How long one synchronous item request may wait for its answer.
constexpr unsigned long kRequestTimeoutMs = 10000;
static_assert(kRequestTimeoutMs < kLongestRequestMs,
              "a request that times out counts whole toward its pass's time");

// Used when the regional settings name no decimal separator.
constexpr char kDefaultDecimalSeparator = '.';

// The T-Balancer software's command line: the service name, one blank, the topic.
inline std::string StartCommand(std::string_view service, std::string_view topic) {
  std::string command(service);
  command += ' ';
  command += topic;
  return command;
}

// The first character of the separator text of the regional settings.
inline char DecimalSeparatorOf(std::string_view settingsText) {
  return settingsText.empty() || settingsText.front() == '\0' ? kDefaultDecimalSeparator
                                                              : settingsText.front();
}

// The most of one answer that a pass keeps. The values are names, numbers and units
// a few characters long, and the display shows sixteen; 64 KiB leaves room for any
// honest answer while a server that sends megabytes cannot make every pass hold them.
constexpr std::size_t kMaxReceivedBytes = 64 * 1024;

// A received value ends at its first zero byte, or with its data when it has none,
// and is cut after kMaxReceivedBytes.
inline std::string ReceivedText(const unsigned char* data, std::size_t size) {
  if (size > kMaxReceivedBytes) size = kMaxReceivedBytes;
  const void* zero = std::memchr(data, 0, size);
  const std::size_t length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - data)
                      : size;
  return std::string(reinterpret_cast<const char*>(data), length);
}

// What one request of a pass gave.
enum class TRequestOutcome {
  Data,      // the server's value
  Refused,   // the server answered without data (no such item, a refusal)
  TimedOut,  // no answer within kRequestTimeoutMs
  Ended,     // the conversation ended before an answer came: no answer of the item's
};

struct TRequestResult {
  TRequestOutcome Outcome = TRequestOutcome::Refused;
  std::string Text;  // the received text, for Data
};

// The server's side of a pass as its requests see it: the DDE link in the program, a
// script in the tests.
class TPassServer {
 public:
  virtual ~TPassServer() = default;
  // False when the pass must ask nothing more (a close came, the conversation ended).
  virtual bool MayAsk() = 0;
  virtual TRequestResult Request(const std::string& item) = 0;
  // The monotonic millisecond tick by which the values' ages are told.
  virtual std::uint64_t NowMs() = 0;
};

// The requests of a pass that has a conversation, in the order of `silent`; a
// time-out ends the pass (TSilentItems says why, and who is asked last). Each answer
// is converted and stored, with the time it came, before the next request; the
// no-data texts of every named slot are set first (the separator may have changed).
// A slot whose request got no answer (the time-out, or a conversation that ended
// during the wait) is not current from then on; what the pass did not ask keeps its
// value and its time, and the display shows it while it is current (TItemValues: the
// pass's begin and end, on the server's clock, set how long that is) and its no-data
// text after that.
//
// The alarm item decides the contact, and `Connected` is set as soon as its request
// is over: true when it answered with data, false when it did not. Its slot only
// ever holds the server's data, and is not current after a request without it, so an
// alarm slot that the server has not filled can never stand beside `Connected` as an
// empty code (a false "Hardware error:"). Returns TPassRecord::Contact.
bool RequestItems(TPassServer& server, TSilentItems& silent, TSharedState& state,
                  char decimalSeparator);

}  // namespace vantorel
