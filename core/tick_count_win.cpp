#include "core/tick_count_win.h"

#include <windows.h>

#include <atomic>

#include "core/tick_count.h"

#if !defined(__i386__)
#error "the import slot below is named as 32-bit x86 names it"
#endif

namespace vantorel {
namespace {

using TGetTickCount64 = ULONGLONG(WINAPI*)();

// Everything here is constant-initialised: the thread runtime may call in before any
// constructor of ours has run, and function-local statics would take a lock that is
// itself built on this function.
TTickExtender tickExtender;
std::atomic<bool> looked = false;
std::atomic<TGetTickCount64> systemTickCount64 = nullptr;

std::uint32_t ReadTickCount() { return GetTickCount(); }

TGetTickCount64 SystemTickCount64() {
  // Looking twice at once does no harm: both find the same answer.
  if (!looked.load()) {
    TGetTickCount64 found = nullptr;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
      found = reinterpret_cast<TGetTickCount64>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount64")));
    }
    systemTickCount64.store(found);
    looked.store(true);
  }
  return systemTickCount64.load();
}

ULONGLONG WINAPI ImportedTickCount64() { return TickCount64(); }

}  // namespace

std::uint64_t TickCount64FromTickCount() { return tickExtender.Now(&ReadTickCount); }

std::uint64_t TickCount64() {
  if (TGetTickCount64 system = SystemTickCount64()) return system();
  return TickCount64FromTickCount();
}

}  // namespace vantorel

// The import slot that code calling GetTickCount64 jumps through, under the name the
// import library would give it. Defined here, it keeps that import out of the program.
extern "C" {
extern ULONGLONG(WINAPI* const kImportedGetTickCount64)() __asm__("__imp__GetTickCount64@0");
ULONGLONG(WINAPI* const kImportedGetTickCount64)() = &vantorel::ImportedTickCount64;
}
