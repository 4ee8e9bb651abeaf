// GetTickCount extended past its wrap, as the 32-bit program's fallback for the
// GetTickCount64 that Windows XP lacks: readings in order, and many threads at once
// across the wrap.
#include "core/tick_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;

// The readings a fake tick gives, in turn.
std::vector<std::uint32_t> readings;
std::size_t nextReading = 0;
std::uint32_t ReadNext() { return readings.at(nextReading++); }

TEST(TickExtender, CountsEachTimeTheReadingComesRound) {
  struct TCase {
    const char* name;
    std::vector<std::uint32_t> readings;
    std::vector<std::uint64_t> results;
  };
  const TCase cases[] = {
      {"no wrap", {0, 10, 10, 4000000000u}, {0, 10, 10, 4000000000u}},
      {"one wrap", {4294967290u, 4294967295u, 0, 5}, {4294967290u, 4294967295u, kWrap, kWrap + 5}},
      {"two wraps",
       {100, 4294967000u, 3, 4294967000u, 2},
       {100, 4294967000u, kWrap + 3, kWrap + 4294967000u, 2 * kWrap + 2}},
      // A reading equal to the last is no wrap; one just below the last is a whole wrap.
      {"almost a whole wrap", {50, 49}, {50, kWrap + 49}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTickExtender extender;
    readings = c.readings;
    nextReading = 0;
    std::vector<std::uint64_t> results;
    for (std::size_t i = 0; i < c.readings.size(); ++i) results.push_back(extender.Now(&ReadNext));
    EXPECT_EQ(results, c.results);
  }
}

// A fake tick that advances by one with every reading, from just before a wrap.
constexpr std::uint64_t kStart = kWrap - 20000;
std::atomic<std::uint64_t> trueTime{kStart};
std::uint32_t ReadAdvancing() { return static_cast<std::uint32_t>(++trueTime); }

TEST(TickExtender, ThreadsReadingAcrossTheWrapNeverSeeTimeJumpOrGoBack) {
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 20000;
  TTickExtender extender;
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::uint64_t previous = 0;
      for (int call = 0; call < kCallsPerThread; ++call) {
        const std::uint64_t now = extender.Now(&ReadAdvancing);
        // Counted from a first reading below the wrap, each result is the fake's own
        // time at some reading: never ahead of it, never behind this thread's last.
        if (now < previous || now > trueTime.load() || now <= kStart) ++faults;
        previous = now;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_GT(trueTime.load(), kWrap);  // the run did cross the wrap
  const std::uint64_t last = extender.Now(&ReadAdvancing);
  EXPECT_EQ(last, trueTime.load());
}

}  // namespace
}  // namespace vantorel
