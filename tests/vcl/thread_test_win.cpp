// TThread's stack reservation: a thread asked for a smaller stack than the program's
// default gets one, at least as large as asked (Wine raises small ones to 1 MB); one
// that asks for nothing gets the default.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "vcl/thread_win.h"

namespace vantorel {
namespace {

constexpr DWORD kThreadEndTimeoutMs = 10000;
constexpr std::size_t kSmallReserveBytes = 256 * 1024;

// The stack reservation that the program's header gives every thread by default.
std::size_t DefaultStackReserve() {
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return static_cast<std::size_t>(nt->OptionalHeader.SizeOfStackReserve);
}

// Measures, from inside its body, the reservation its stack lives in.
class TStackMeasure : public TThread {
 public:
  static std::shared_ptr<TStackMeasure> Start(std::size_t reserveBytes) {
    auto thread = std::make_shared<TStackMeasure>();
    if (!thread->StartThread(false, reserveBytes)) return nullptr;
    return thread;
  }
  std::size_t Reserved() const { return reserved_.load(); }

 protected:
  void Execute() override {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(&region, &region, sizeof region) == 0) return;
    const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
    reserved_ = static_cast<std::size_t>(static_cast<const BYTE*>(tib->StackBase) -
                                         static_cast<const BYTE*>(region.AllocationBase));
  }

 private:
  std::atomic<std::size_t> reserved_{0};
};

TEST(ThreadTest, TheStackIsReservedAsAskedOrAsTheProgramsDefault) {
  const std::size_t fallback = DefaultStackReserve();
  ASSERT_GT(fallback, kSmallReserveBytes) << "the case needs a default above the small size";
  struct TCase {
    const char* Label;
    std::size_t Asked;
    bool BelowDefault;
  };
  for (const TCase c : {TCase{"asked for 256 KB", kSmallReserveBytes, true},
                        TCase{"asked for nothing", 0, false}}) {
    SCOPED_TRACE(c.Label);
    const std::shared_ptr<TStackMeasure> thread = TStackMeasure::Start(c.Asked);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(thread->WaitFor(kThreadEndTimeoutMs));
    const std::size_t reserved = thread->Reserved();
    EXPECT_GE(reserved, c.Asked);
    if (c.BelowDefault) {
      EXPECT_LT(reserved, fallback);
    } else {
      EXPECT_GE(reserved, fallback);
    }
  }
}

}  // namespace
}  // namespace vantorel
