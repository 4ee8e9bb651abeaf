/*
 * Keeps a parsed scenario and two logs in step with a file on disk: Refresh compares stamps, and
 * on a difference Load parses the text, opens the logs and only then writes warnings.
 */
#include "standins/tbannav/scenario_file_win.h"

#include <string_view>

#include "standins/tbannav/log_lines.h"

namespace tbannav {

ScenarioFile::ScenarioFile(std::wstring path, LogOverrides overrides)
    : path_(std::move(path)), overrides_(std::move(overrides)) {}

void ScenarioFile::Refresh(uint64_t nowMs) {
  if (!throttle_.Due(nowMs)) return;
  const std::optional<FileStamp> stamp = StampOf(path_);
  // Two empty stamps compare equal, so a file that stays without one is not loaded again; loaded_
  // lets the first call through regardless.
  if (loaded_ && stamp == stamp_) return;
  Load(stamp);
}

void ScenarioFile::Load(const std::optional<FileStamp>& stamp) {
  const bool first = !loaded_;
  const bool wasReadable = stamp_.has_value();
  loaded_ = true;
  const std::optional<std::string> text = stamp ? ReadWholeFile(path_) : std::nullopt;
  // An unreadable file is tried again at the next check; one that went away keeps the
  // last scenario, as an editor may be replacing it.
  stamp_ = text ? stamp : std::nullopt;
  ParsedScenario parsed;
  if (text) {
    parsed = ParseScenario(*text);
    scenario_ = std::move(parsed.scenario);
  }
  // Opened before any Warn below, which writes to this log.
  startLog_.Open(LogPath(overrides_.startLog, scenario_.startLog));
  requestLog_.Open(LogPath(overrides_.requestLog, scenario_.requestLog));
  // Reported once per outage: after a failed load both flags are false until a read succeeds.
  if (!text && (first || wasReadable)) Warn("cannot read the scenario " + AnsiFromWide(path_));
  for (const std::string& warning : parsed.warnings) Warn(warning);
}

std::wstring ScenarioFile::LogPath(const std::wstring& override,
                                   const std::string& fromFile) const {
  // An override is used as given, not resolved against the scenario's folder.
  if (!override.empty()) return override;
  const std::wstring folder = FolderOf(path_);
  const std::wstring path = WideFromAnsi(fromFile);
  return ResolvePath<wchar_t>(folder, path);
}

void ScenarioFile::Warn(const std::string& text) {
  startLog_.Write(WarningLine(GetCurrentProcessId(), text));
}

}  // namespace tbannav
