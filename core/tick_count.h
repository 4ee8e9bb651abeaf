// A 64-bit millisecond tick made from a 32-bit one that wraps every 49.7 days: what
// GetTickCount64 gives, made from GetTickCount where the system lacks the former
// (Windows XP). Platform-free: the 32-bit reading comes from a function of the caller.
#pragma once

#include <atomic>
#include <cstdint>

namespace vantorel {

class TTickExtender {
 public:
  using TReadTick = std::uint32_t (*)();

  // The 64-bit tick: the reading, plus one wrap for every time the reading has come
  // round since the first call. Any thread may call; the results never decrease as
  // long as calls come at least once per wrap. They count from the first reading, not
  // from the system's start: only differences of them mean anything.
  std::uint64_t Now(TReadTick read);

 private:
  // The latest result. The reading is taken after this is loaded, so a reading is
  // never older than the one behind the value it is compared with.
  std::atomic<std::uint64_t> last_{0};
};

}  // namespace vantorel
