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

// How long a value counts as what the server reports now. The poll reads every
// answering item at least once in about 12 s (one request time-out and the poll
// timer's 2 s) while some item is silent; a value that the server has not given again
// for longer is no longer vouched for.
constexpr std::uint64_t kValueLifetimeMs = 15000;

// Slot texts written by the poll while the worker reads them, each with the time (a
// monotonic millisecond tick, the caller's) at which the server last answered it and
// the text the slot holds without a current answer. A read returns the whole old or
// the whole new text, never a mix.
class TItemValues {
 public:
  // The server's answer for the slot, converted, received at `answeredAtMs`.
  void Write(int slot, std::string text, std::uint64_t answeredAtMs);
  // What the slot holds while it has no current answer: what its conversion makes of
  // a request without data.
  void WriteNoData(int slot, std::string text);
  // The server answered the slot at most kValueLifetimeMs before `nowMs`. A `nowMs`
  // read before the answer came counts as no age.
  bool CurrentAt(int slot, std::uint64_t nowMs) const;
  // What the display may show at `nowMs`: the answer while it is current, else the
  // slot's no-data text.
  std::string ReadAt(int slot, std::uint64_t nowMs) const;
  // The last answer however old; empty when none came.
  std::string Read(int slot) const;
  void Clear();

 private:
  struct TSlot {
    std::string Text;
    std::string NoData;
    bool Answered = false;
    std::uint64_t AnsweredAtMs = 0;
  };
  static bool Current(const TSlot& slot, std::uint64_t nowMs);
  const TSlot& SlotAt(int slot) const { return slots_.at(static_cast<std::size_t>(slot)); }
  TSlot& SlotAt(int slot) { return slots_.at(static_cast<std::size_t>(slot)); }

  mutable std::mutex lock_;
  std::array<TSlot, kSlotCount> slots_;
};

struct TSharedState {
  // The latest poll pass reached the server and it answered the alarm item.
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
