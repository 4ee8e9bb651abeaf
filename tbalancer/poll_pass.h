// The platform-free parts of a poll pass: the names of the conversation, the command
// that starts the T-Balancer software, the request time-out, the decimal separator
// taken from the regional settings, and the text made from received bytes, cut at a
// bound.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vantorel {

constexpr char kTBalancerService[] = "tbannav";
constexpr char kTBalancerTopic[] = "tban";

// How long one synchronous item request may wait for its answer.
constexpr unsigned long kRequestTimeoutMs = 10000;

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

}  // namespace vantorel
