#include "core/tick_count.h"

namespace vantorel {
namespace {

constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
constexpr std::uint64_t kWrapsMask = ~(kWrap - 1);

}  // namespace

std::uint64_t TTickExtender::Now(TReadTick read) {
  std::uint64_t last = last_.load();
  for (;;) {
    std::uint64_t now = (last & kWrapsMask) | read();
    if (now < last) now += kWrap;  // the reading came round since the last result
    // Another thread may have stored a newer result meanwhile: then read again.
    if (now == last || last_.compare_exchange_weak(last, now)) return now;
  }
}

}  // namespace vantorel
