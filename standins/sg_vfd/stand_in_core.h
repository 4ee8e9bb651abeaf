// The stand-in display without Windows: whether it is open, what it shows, and which
// calls fail or wait on purpose. Not thread-safe: the library serialises the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "standins/sg_vfd/settings.h"

namespace vantorel::sgvfd {

constexpr std::size_t kDisplayColumns = 16;
constexpr std::size_t kDisplayRows = 2;

// What the display shows: nothing while closed, else two lines of at most sixteen
// bytes (the cells after a shorter line stay empty).
struct TDisplayImage {
  bool open = false;
  std::string upper;
  std::string lower;

  bool operator==(const TDisplayImage& other) const {
    return open == other.open && upper == other.upper && lower == other.lower;
  }
};

// The part of a text the display shows: its first sixteen bytes.
std::string VisiblePart(std::string_view text);

// Decides, call by call, which opens and writes fail and how long a write waits.
class TFailurePlan {
 public:
  explicit TFailurePlan(const TFailureSettings& settings) : settings_(settings) {}

  // Counts one open; true when it is to fail.
  bool NextOpenFails();

  struct TWritePlan {
    bool fails = false;
    std::uint32_t blockMs = 0;
  };
  // Counts one SetText call, whether or not the display is open. A blank (both texts
  // empty) may wait a time of its own.
  TWritePlan NextWrite(bool blank = false);

 private:
  bool WriteFails(std::uint64_t number) const;

  TFailureSettings settings_;
  std::uint64_t opens_ = 0;
  std::uint64_t writes_ = 0;
};

// The display behind the four library functions. A write runs in two steps, so that
// the library can wait between them without holding its lock.
class TStandInCore {
 public:
  explicit TStandInCore(const TFailureSettings& settings) : plan_(settings) {}

  // Opening a closed display shows blank lines; an open one keeps its text.
  bool Init();
  bool IsInited() const { return image_.open; }
  TFailurePlan::TWritePlan BeginWrite(bool blank = false) { return plan_.NextWrite(blank); }
  // False, and nothing changes, when the write is planned to fail or the display
  // is closed (also when it was closed while the write waited).
  bool EndWrite(const TFailurePlan::TWritePlan& write, std::string_view upper,
                std::string_view lower);
  void Uninit();
  // New failure settings from now on, their opens and writes counted from 1 again;
  // what the display shows stays.
  void ReplaceFailures(const TFailureSettings& settings) { plan_ = TFailurePlan(settings); }
  const TDisplayImage& Image() const { return image_; }

 private:
  TFailurePlan plan_;
  TDisplayImage image_;
};

}  // namespace vantorel::sgvfd
