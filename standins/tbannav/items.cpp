#include "standins/tbannav/items.h"

namespace tbannav {
namespace {

struct NumberedGroup {
  const char* prefix;
  int count;
};

// In poll order; the flow meters and the alarm sit between channel_pwm and mode.
constexpr NumberedGroup kGroupsBeforeFlow[] = {
    {"temp(", 14},       {"tempname(", 14},    {"channel_name(", 4},
    {"channel_max(", 4}, {"channel_temp(", 4}, {"channel_pwm(", 4},
};
constexpr const char* kSingleNames[] = {"flow_name(0)",  "flow_name(1)", "flow_value(0)",
                                        "flow_value(1)", "flow_unit(0)", "flow_unit(1)",
                                        "alarm"};
constexpr NumberedGroup kModeGroup = {"mode(", 4};

void AppendGroup(std::vector<std::string>& names, const NumberedGroup& group) {
  for (int number = 0; number < group.count; ++number) {
    names.push_back(group.prefix + std::to_string(number) + ")");
  }
}

std::vector<std::string> BuildItemNames() {
  std::vector<std::string> names;
  for (const auto& group : kGroupsBeforeFlow) AppendGroup(names, group);
  for (const char* name : kSingleNames) names.emplace_back(name);
  AppendGroup(names, kModeGroup);
  return names;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const std::vector<std::string>& ItemNames() {
  static const std::vector<std::string> names = BuildItemNames();
  return names;
}

std::string CanonicalItemName(std::string_view name) {
  for (const auto& known : ItemNames()) {
    if (EqualsIgnoreCase(known, name)) return known;
  }
  return {};
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace tbannav
