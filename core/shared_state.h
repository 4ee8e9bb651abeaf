// The one record of the process that both threads see: the user-interface thread
// writes it, and the display worker only reads it.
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

// The shortest time a value counts as what the server reports now, after its answer:
// all of its life while passes are quick (55 answers in 2 ms each take a tenth of a
// second), and all it has while no pass has been timed (at the start, after a return).
constexpr std::uint64_t kValueLifetimeMs = 15000;
// The most one request adds to its pass's time: the poll's request time-out (10 s) and
// a margin for a loaded machine. A request that took longer did not wait on the
// server all that time (the machine slept, the thread was held up elsewhere), and
// must not stretch the life of the values.
constexpr std::uint64_t kLongestRequestMs = 11000;
// From the end of one pass to the start of the next: the poll timer's 2 s and a
// margin for a late tick.
constexpr std::uint64_t kPassGapMs = 3000;

// Slot texts written by the poll while the worker reads them, each with the time (a
// monotonic millisecond tick, the caller's) at which the server last answered it and
// the text the slot holds without a current answer; and the times of the poll's
// passes on the same clock, which set how long an answer stays current. A reader
// never sees half a write: it gets either the text before it or the text after it,
// and judges it by the passes as they stood at a single moment.
//
// A value is current while the server answered the slot's latest request and the
// answer is at most LifetimeAt(now) old: 15 s, or the time of the last two passes,
// the running one's time so far and two gaps between passes, whichever is longer. An
// item answered in every pass is read again within one pass and a gap, and one behind
// an item that ends a pass before its place (a time-out) within two, however slowly
// the server answers; past that the poll no longer reads it, or no longer runs.
class TItemValues {
 public:
  // The server's answer for the slot, converted, received at `answeredAtMs`.
  void Write(int slot, std::string text, std::uint64_t answeredAtMs);
  // The slot's request ended at `atMs` without an answer of the server's (a time-out,
  // a refused alarm, a conversation that ended during the wait): not current from now
  // on, until it is answered again. Its last answer stays for Read.
  void NotAnswered(int slot, std::uint64_t atMs);
  // What the slot holds while it has no current answer: what its conversion makes of
  // a request without data.
  void WriteNoData(int slot, std::string text);
  // A pass of requests begins and ends (the requests in between are timed by the
  // Write and NotAnswered calls they end with).
  void PassBegins(std::uint64_t nowMs);
  void PassEnds(std::uint64_t nowMs);
  // What was read before the poll stopped (a sleep, a close that was called off) says
  // nothing of now: no slot is current until it is answered again, and the passes'
  // times start afresh.
  void ForgetAnswers();
  // How old an answer may be at `nowMs` and still count (see above).
  std::uint64_t LifetimeAt(std::uint64_t nowMs) const;
  // The server answered the slot's latest request at most LifetimeAt(nowMs) before
  // `nowMs`. A `nowMs` read before the answer came counts as no age.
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
  // The poll's passes as the values' lives are told by them. A pass's time is the
  // sum of its requests' times, each counted up to kLongestRequestMs.
  struct TPasses {
    std::uint64_t LastMs = 0;
    std::uint64_t BeforeLastMs = 0;
    bool Running = false;
    std::uint64_t RunningMs = 0;     // the running pass's requests that have ended
    std::uint64_t LastStepAtMs = 0;  // when its latest request ended (or it began)
  };
  static std::uint64_t Step(const TPasses& passes, std::uint64_t atMs);
  void NoteStep(std::uint64_t atMs);
  std::uint64_t Lifetime(std::uint64_t nowMs) const;
  bool Current(const TSlot& slot, std::uint64_t nowMs) const;
  const TSlot& SlotAt(int slot) const { return slots_.at(static_cast<std::size_t>(slot)); }
  TSlot& SlotAt(int slot) { return slots_.at(static_cast<std::size_t>(slot)); }

  mutable std::mutex lock_;
  std::array<TSlot, kSlotCount> slots_;
  TPasses passes_;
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
