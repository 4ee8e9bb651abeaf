// The process-wide record through which the user-interface thread and the display
// worker exchange data. Only the user-interface thread writes it; the worker reads.
// Every value the worker reads is read whole: flags and the delay are atomics, and
// slot texts are handed over under a small lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vantorel {

class TWorkThread;

constexpr int kSlotCount = 75;
constexpr int kDisplayItemCount = 20;
constexpr int kModeCount = 5;

// Slot texts written by the poll while the worker reads them. A read returns the
// whole old or the whole new text, never a mix.
class TItemValues {
 public:
  std::string Read(int slot) const;
  void Write(int slot, std::string text);
  void Clear();

 private:
  mutable std::mutex lock_;
  std::array<std::string, kSlotCount> texts_;
};

struct TSharedState {
  std::atomic<bool> Connected{false};
  std::atomic<bool> ShowSplash{false};
  // Tenths of a second; all 32 bits as loaded, not clamped.
  std::atomic<std::int32_t> DisplayDelay{0};
  std::array<std::atomic<bool>, kDisplayItemCount> DisplayItem{};
  // Filled once before the worker exists, read-only afterwards.
  std::array<std::string, kSlotCount> ItemNames;
  TItemValues ItemValues;
  std::array<std::string, kModeCount> ModeNames;
  // Set once by start-up; only the user-interface thread touches it. The worker
  // owns itself, so this never keeps a finished worker alive.
  std::weak_ptr<TWorkThread> WorkThread;

  // Back to the initial values (tests start each case from a fresh record).
  void Reset();
};

// The one record of the process.
extern TSharedState SharedState;

}  // namespace vantorel
