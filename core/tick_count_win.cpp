#include "core/tick_count_win.h"

#include <windows.h>

#include "core/system_calls_win.h"
#include "core/tick_count.h"

#if !defined(__i386__)
#error "the import slot below is named as 32-bit x86 names it"
#endif

namespace vantorel {
namespace {

// Constant-initialised, as the table's lookup is: the thread runtime may call in
// before any constructor of ours has run, and function-local statics would take a
// lock that is itself built on this function.
TTickExtender tickExtender;

std::uint32_t ReadTickCount() { return GetTickCount(); }

ULONGLONG WINAPI ImportedTickCount64() { return TickCount64(); }

}  // namespace

std::uint64_t TickCount64FromTickCount() { return tickExtender.Now(&ReadTickCount); }

std::uint64_t TickCount64() {
  if (const TGetTickCount64 system = FindGetTickCount64()) return system();
  return TickCount64FromTickCount();
}

}  // namespace vantorel

// The import slot that code calling GetTickCount64 jumps through, under the name the
// import library would give it. Defined here, it keeps that import out of the program.
extern "C" {
extern ULONGLONG(WINAPI* const kImportedGetTickCount64)() __asm__("__imp__GetTickCount64@0");
ULONGLONG(WINAPI* const kImportedGetTickCount64)() = &vantorel::ImportedTickCount64;
}
