// The display call thunk of 32-bit x86 (vfd/call_thunk_i686.S), natively: built with
// g++ -m32, at -O0 and at -O2, and run under qemu-i386, since this kernel runs no
// 32-bit code. Callees of both conventions, with number and text arguments, are
// called many times in a loop; the caller's stack pointer must be the same after the
// loop as before it, and each call must pass its arguments and return the callee's
// result on a 16-byte aligned stack, also when the caller's stack is aligned to 4 only
// (as Windows code may call). Prints one line per case and "N passed, N failed";
// fails on any failure.
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" unsigned char VfdCallTwo(const void* function, std::uint32_t first,
                                    std::uint32_t second);

// Calls VfdCallTwo with the stack pointer lowered by `shift` bytes first, as a plain
// __cdecl caller that trusts VfdCallTwo to leave the stack pointer as it found it.
extern "C" unsigned char CallShifted(std::uint32_t shift, const void* function, std::uint32_t first,
                                     std::uint32_t second);
asm(R"(
        .text
        .globl  CallShifted
CallShifted:
        pushl   %ebp
        movl    %esp, %ebp
        subl    8(%ebp), %esp
        pushl   20(%ebp)
        pushl   16(%ebp)
        pushl   12(%ebp)
        call    VfdCallTwo
        addl    $12, %esp
        addl    8(%ebp), %esp
        popl    %ebp
        ret
)");

namespace {

constexpr int kCallsPerCase = 1000;
constexpr std::uintptr_t kCallAlignment = 16;
// How far below a 16-byte boundary the caller's stack may be.
constexpr std::uint32_t kShifts[] = {0, 4, 8, 12};

// What the latest callee saw.
struct TSeen {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uintptr_t firstArgumentAddress = 0;
  int calls = 0;
};
TSeen seen;

// A result that depends on both arguments and is never the same for neighbouring ones.
unsigned char Mix(std::uint32_t first, std::uint32_t second) {
  return static_cast<unsigned char>((first * 7u + second * 3u) | 1u);
}

void Record(std::uint32_t first, std::uint32_t second, const void* firstAddress) {
  seen.first = first;
  seen.second = second;
  seen.firstArgumentAddress = reinterpret_cast<std::uintptr_t>(firstAddress);
  ++seen.calls;
}

extern "C" __attribute__((noinline, cdecl)) unsigned char CdeclNumbers(std::uint32_t first,
                                                                       std::uint32_t second) {
  Record(first, second, &first);
  return Mix(first, second);
}

extern "C" __attribute__((noinline, stdcall)) unsigned char StdcallNumbers(std::uint32_t first,
                                                                           std::uint32_t second) {
  Record(first, second, &first);
  return Mix(first, second);
}

// Like the display's text call: two texts, a one-byte truth value.
const char kUpper[] = "Digital sensor 4";
const char kLower[] =
    "45.5 \xB0"
    "C";

unsigned char SameTexts(const char* upper, const char* lower) {
  return std::strcmp(upper, kUpper) == 0 && std::strcmp(lower, kLower) == 0 ? 1 : 0;
}

extern "C" __attribute__((noinline, cdecl)) unsigned char CdeclTexts(const char* upper,
                                                                     const char* lower) {
  Record(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(upper)),
         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lower)), &upper);
  return SameTexts(upper, lower);
}

extern "C" __attribute__((noinline, stdcall)) unsigned char StdcallTexts(const char* upper,
                                                                         const char* lower) {
  Record(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(upper)),
         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lower)), &upper);
  return SameTexts(upper, lower);
}

__attribute__((always_inline)) inline std::uintptr_t StackPointer() {
  std::uintptr_t pointer;
  asm volatile("movl %%esp, %0" : "=r"(pointer));
  return pointer;
}

std::uint32_t Word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

struct TCase {
  const char* name;
  const void* function;
  bool texts;  // text arguments (kUpper, kLower) instead of numbers
};

const TCase kCases[] = {
    {"cdecl, numbers", reinterpret_cast<const void*>(&CdeclNumbers), false},
    {"stdcall, numbers", reinterpret_cast<const void*>(&StdcallNumbers), false},
    {"cdecl, texts", reinterpret_cast<const void*>(&CdeclTexts), true},
    {"stdcall, texts", reinterpret_cast<const void*>(&StdcallTexts), true},
};

// Runs one case with one shift; returns the reason of the first failure, or nullptr.
const char* Run(const TCase& test, std::uint32_t shift) {
  seen = TSeen{};
  const std::uint32_t upper = Word(kUpper);
  const std::uint32_t lower = Word(kLower);
  const char* failure = nullptr;
  const std::uintptr_t before = StackPointer();
  for (int call = 0; call < kCallsPerCase && !failure; ++call) {
    // Number cases vary the first argument (4 then 5, 6, ...), as an open's type would.
    const std::uint32_t first = test.texts ? upper : static_cast<std::uint32_t>(4 + call);
    const std::uint32_t second = test.texts ? lower : 0u;
    const unsigned char result = CallShifted(shift, test.function, first, second);
    const unsigned char expected = test.texts ? 1 : Mix(first, second);
    if (seen.calls != call + 1)
      failure = "the callee was not called once per call";
    else if (seen.first != first || seen.second != second)
      failure = "wrong arguments";
    else if (result != expected)
      failure = "wrong result";
    else if (seen.firstArgumentAddress % kCallAlignment != 0)
      failure = "unaligned call";
  }
  const std::uintptr_t after = StackPointer();
  if (!failure && after != before) failure = "the stack pointer moved";
  return failure;
}

}  // namespace

int main() {
  int passed = 0;
  int failed = 0;
  for (const TCase& test : kCases) {
    for (const std::uint32_t shift : kShifts) {
      const char* failure = Run(test, shift);
      if (failure) {
        std::printf("FAILED  %s, caller %u below alignment: %s\n", test.name, shift, failure);
        ++failed;
      } else {
        std::printf("ok      %s, caller %u below alignment: %d calls\n", test.name, shift,
                    kCallsPerCase);
        ++passed;
      }
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
