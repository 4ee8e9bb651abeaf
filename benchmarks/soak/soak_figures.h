// The chaos soak's figures, free of Windows: what it injects, how each check came out,
// and how fast a resource grew across the program's lives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::soak {

// The faults, one episode each; the light events (clicks, the delay) come between them.
enum class TFault : std::size_t {
  ServerEnded,
  ServerKilled,
  ItemSilent,
  ServerRefusing,
  ValuesChanged,
  Alarm,
  DisplayWritesFail,
  DisplayOpensFail,
  DisplayWriteBlocks,
  LogOffCancelled,
  LogOffEnded,
  SleepResume,
  ServerSlow,
};
constexpr std::size_t kFaultCount = 13;

struct TFaultInfo {
  TFault fault;
  const char* name;
  int weight;  // how often it is drawn, against the others
};
constexpr std::array<TFaultInfo, kFaultCount> kFaults{{
    {TFault::ServerEnded, "server ended, restarted", 3},
    {TFault::ServerKilled, "server killed, restarted", 3},
    {TFault::ItemSilent, "one item silent", 2},
    {TFault::ServerRefusing, "server refusing", 2},
    {TFault::ValuesChanged, "values changed", 4},
    {TFault::Alarm, "alarm raised, cleared", 3},
    {TFault::DisplayWritesFail, "display writes failing", 3},
    {TFault::DisplayOpensFail, "display opens failing", 3},
    {TFault::DisplayWriteBlocks, "display write blocking", 2},
    {TFault::LogOffCancelled, "log-off, cancelled", 2},
    {TFault::LogOffEnded, "log-off, program ended", 1},
    {TFault::SleepResume, "sleep and resume", 2},
    {TFault::ServerSlow, "server slow to answer", 2},
}};

const TFaultInfo& InfoOf(TFault fault);

// Draws the faults by their weights; `allowed` says which may come now.
TFault DrawFault(std::mt19937& random, const std::array<bool, kFaultCount>& allowed);

// A display line that shows a temperature's no-data text, "0.0 °C" (Windows-1252), as a
// whole: at the start or after a blank (a sensor's lower line, a channel's), not the
// end of "20.0 °C".
bool ShowsNoDataTemperature(std::string_view line);

// A uniform whole number from `low` to `high`, both included.
int Between(std::mt19937& random, int low, int high);

// One check as a user would make it: how long, from the moment something happened,
// until the display (or the program) showed the answer.
class TCheck {
 public:
  TCheck(std::string name, double limitMs) : name_(std::move(name)), limitMs_(limitMs) {}
  void Took(double ms);
  // The answer never came within the watch's time.
  void Missed() { ++missed_; }
  // A check without a time (the settings): it held or it did not.
  void Held(bool held) { held ? ++count_, ++withinLimit_ : ++missed_; }

  const std::string& Name() const { return name_; }
  double LimitMs() const { return limitMs_; }
  int Count() const { return count_; }
  int WithinLimit() const { return withinLimit_; }
  int MissedCount() const { return missed_; }
  double WorstMs() const { return worstMs_; }
  double MeanMs() const { return count_ > 0 ? sumMs_ / count_ : 0; }

 private:
  std::string name_;
  double limitMs_;
  int count_ = 0;
  int withinLimit_ = 0;
  int missed_ = 0;
  double worstMs_ = 0;
  double sumMs_ = 0;
};

// One sample of a resource: when (minutes from the start), from which life of the
// process (a restart begins a new one), and its value.
struct TPoint {
  double minutes = 0;
  int life = 0;
  double value = 0;
};

// Growth per hour: the least-squares slope within each life, pooled over the lives
// (each life keeps its own level; a restart is no growth). Nothing when no life has
// two points at different times.
struct TGrowth {
  bool known = false;
  double perHour = 0;
};
TGrowth GrowthPerHour(const std::vector<TPoint>& points);

}  // namespace vantorel::soak
