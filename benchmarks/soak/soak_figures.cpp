#include "benchmarks/soak/soak_figures.h"

#include <map>
#include <utility>

namespace vantorel::soak {
namespace {

constexpr double kMinutesPerHour = 60.0;
constexpr std::string_view kNoDataTemperature =
    "0.0\x20\xB0"
    "C";

struct TSums {
  double n = 0;
  double t = 0;
  double v = 0;
  double tt = 0;
  double tv = 0;
};

}  // namespace

const TFaultInfo& InfoOf(TFault fault) { return kFaults[static_cast<std::size_t>(fault)]; }

TFault DrawFault(std::mt19937& random, const std::array<bool, kFaultCount>& allowed) {
  int total = 0;
  for (const TFaultInfo& info : kFaults) {
    if (allowed[static_cast<std::size_t>(info.fault)]) total += info.weight;
  }
  if (total == 0) return TFault::ValuesChanged;
  int pick = Between(random, 1, total);
  for (const TFaultInfo& info : kFaults) {
    if (!allowed[static_cast<std::size_t>(info.fault)]) continue;
    pick -= info.weight;
    if (pick <= 0) return info.fault;
  }
  return TFault::ValuesChanged;
}

bool ShowsNoDataTemperature(std::string_view line) {
  for (std::size_t at = line.find(kNoDataTemperature); at != std::string_view::npos;
       at = line.find(kNoDataTemperature, at + 1)) {
    if (at == 0 || line[at - 1] == ' ') return true;
  }
  return false;
}

int Between(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

void TCheck::Took(double ms) {
  ++count_;
  if (ms <= limitMs_) ++withinLimit_;
  if (ms > worstMs_) worstMs_ = ms;
  sumMs_ += ms;
}

TGrowth GrowthPerHour(const std::vector<TPoint>& points) {
  std::map<int, TSums> lives;
  for (const TPoint& point : points) {
    TSums& sums = lives[point.life];
    sums.n += 1;
    sums.t += point.minutes;
    sums.v += point.value;
    sums.tt += point.minutes * point.minutes;
    sums.tv += point.minutes * point.value;
  }
  // Within each life: the sums of squares about that life's own means.
  double spread = 0;
  double together = 0;
  for (const auto& [life, sums] : lives) {
    spread += sums.tt - sums.t * sums.t / sums.n;
    together += sums.tv - sums.t * sums.v / sums.n;
  }
  TGrowth growth;
  if (spread <= 0) return growth;
  growth.known = true;
  growth.perHour = together / spread * kMinutesPerHour;
  return growth;
}

}  // namespace vantorel::soak
