// What the stand-in is told to do: where its transcript goes, which failures it
// fakes for tests, and whether it shows its window. Values come from environment
// variables and from SG_VFD.INI beside the library; the environment wins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel::sgvfd {

enum class TSettingId : std::size_t {
  Transcript,
  InitFail,
  WriteFailAt,
  WriteFailEvery,
  WriteBlockMs,
  WriteBlockFrom,
  BlankBlockMs,
  Window,
  Control,
  DetachWait,
};
constexpr std::size_t kSettingCount = 10;

// Each setting once, with its name in both sources.
struct TSettingName {
  TSettingId id;
  const char* environment;
  const char* iniKey;
};
constexpr std::array<TSettingName, kSettingCount> kSettingNames{{
    {TSettingId::Transcript, "SG_VFD_TRANSCRIPT", "Transcript"},
    {TSettingId::InitFail, "SG_VFD_INIT_FAIL", "InitFail"},
    {TSettingId::WriteFailAt, "SG_VFD_WRITE_FAIL_AT", "WriteFailAt"},
    {TSettingId::WriteFailEvery, "SG_VFD_WRITE_FAIL_EVERY", "WriteFailEvery"},
    {TSettingId::WriteBlockMs, "SG_VFD_WRITE_BLOCK_MS", "WriteBlockMs"},
    {TSettingId::WriteBlockFrom, "SG_VFD_WRITE_BLOCK_FROM", "WriteBlockFrom"},
    {TSettingId::BlankBlockMs, "SG_VFD_BLANK_BLOCK_MS", "BlankBlockMs"},
    {TSettingId::Window, "SG_VFD_WINDOW", "Window"},
    {TSettingId::Control, "SG_VFD_CONTROL", "Control"},
    {TSettingId::DetachWait, "SG_VFD_DETACH_WAIT", "DetachWait"},
}};
constexpr char kIniFileName[] = "SG_VFD.INI";
constexpr char kIniSection[] = "Display";

// The texts of one source, by setting; an empty text counts as not given.
class TRawSettings {
 public:
  void Set(TSettingId id, std::string text) { texts_[Index(id)] = std::move(text); }
  const std::string& Get(TSettingId id) const { return texts_[Index(id)]; }

 private:
  static constexpr std::size_t Index(TSettingId id) { return static_cast<std::size_t>(id); }
  std::array<std::string, kSettingCount> texts_;
};

// How many opens fail: none, the first `count`, or all of them.
struct TInitFail {
  bool always = false;
  std::uint32_t count = 0;

  bool operator==(const TInitFail& other) const {
    return always == other.always && count == other.count;
  }
};

// Write numbers count every SetText call from 1; 0 switches a rule off.
struct TFailureSettings {
  TInitFail initFail;
  std::uint32_t writeFailAt = 0;     // this write fails
  std::uint32_t writeFailEvery = 0;  // and every this many after it
  std::uint32_t writeBlockMs = 0;    // each write from writeBlockFrom on waits this long
  std::uint32_t writeBlockFrom = 1;
  std::uint32_t blankBlockMs = 0;  // each write of two empty texts waits this long
};

struct TSettings {
  std::string transcriptPath;  // UTF-8; empty: no transcript
  TFailureSettings failures;
  bool window = true;
  // UTF-8; a file whose failure settings replace `failures` whenever it changes
  // while the library runs (a soak turns faults on and off); empty: none.
  std::string controlPath;
  // A thread of the library's own from the first call on, which the library's detach
  // ends and waits for: an unload deadlocks on the loader lock, as a vendor library
  // built that way does, while the process's end (the thread already gone) does not.
  bool detachWait = false;
};

// "always" (any case) or a count of failing opens.
std::optional<TInitFail> ParseInitFail(std::string_view text);
// A decimal count from 0 to 2^31 - 1, blanks around it allowed.
std::optional<std::uint32_t> ParseCount(std::string_view text);
// 1/0, on/off, yes/no, true/false, in any case.
std::optional<bool> ParseSwitch(std::string_view text);

// A Windows path that does not start at a drive or a root ("log\vfd.txt").
bool IsRelativePath(std::string_view path);

// Each setting from the environment when it holds a valid value there, else from the
// INI, else its default. A relative transcript path from the INI is taken from the
// library's folder; one from the environment is left to the current folder.
TSettings ResolveSettings(const TRawSettings& environment, const TRawSettings& ini,
                          std::string_view libraryFolder);

// The failure settings alone, picked the same way: a control file's content is read
// as `environment` with nothing under it.
TFailureSettings ResolveFailures(const TRawSettings& environment, const TRawSettings& ini);

}  // namespace vantorel::sgvfd
