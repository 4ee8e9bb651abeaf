// The vocabulary of the fan controller's DDE server: service and topic names and the
// 55 item names it publishes, in the order a client polls them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tbannav {

constexpr std::string_view kServiceName = "tbannav";
constexpr std::string_view kTopicName = "tban";
constexpr int kItemCount = 55;

// Every item name, in poll order: temperatures, sensor names, channel names, maxima,
// temperatures and PWM values, flow meters, alarm, channel modes.
const std::vector<std::string>& ItemNames();

// The listed spelling of an item name given in any letter case (DDE names are
// atoms, which ignore case); empty when the server does not publish that item.
std::string CanonicalItemName(std::string_view name);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace tbannav
