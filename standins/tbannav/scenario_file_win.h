// The scenario file and the two logs it names, kept up to date while the stand-in
// runs: a changed file (write time or size) is read again, at most every 200 ms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "standins/tbannav/answers.h"
#include "standins/tbannav/files_win.h"
#include "standins/tbannav/scenario.h"

namespace tbannav {

constexpr uint64_t kReloadIntervalMs = 200;

// Log paths from the environment; they take precedence over the file's [log] section.
struct LogOverrides {
  std::wstring startLog;
  std::wstring requestLog;
};

class ScenarioFile {
 public:
  ScenarioFile(std::wstring path, LogOverrides overrides);

  // Reads the file (first call) or reads it again when it changed since; throttled.
  void Refresh(uint64_t nowMs);

  const Scenario& Current() const { return scenario_; }
  const std::wstring& Path() const { return path_; }
  LogFile& StartLog() { return startLog_; }
  LogFile& RequestLog() { return requestLog_; }

 private:
  void Load(const std::optional<FileStamp>& stamp);
  std::wstring LogPath(const std::wstring& override, const std::string& fromFile) const;
  void Warn(const std::string& text);

  std::wstring path_;
  LogOverrides overrides_;
  Scenario scenario_;
  bool loaded_ = false;
  std::optional<FileStamp> stamp_;
  ReloadThrottle throttle_{kReloadIntervalMs};
  LogFile startLog_;
  LogFile requestLog_;
};

}  // namespace tbannav
