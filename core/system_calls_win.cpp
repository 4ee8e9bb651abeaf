#include "core/system_calls_win.h"

#include <atomic>

namespace vantorel {
namespace {

// Each a DLL that the program imports, so loaded already: no search for it.
constexpr wchar_t kKernel32[] = L"kernel32.dll";
constexpr wchar_t kUser32[] = L"user32.dll";
constexpr wchar_t kShell32[] = L"shell32.dll";

// One function's lookup; constant-initialised, so ready before any constructor runs.
struct TLookup {
  std::atomic<bool> looked{false};
  std::atomic<FARPROC> function{nullptr};
};

FARPROC Look(TLookup& lookup, const wchar_t* library, const char* name) {
  // Looking twice at once does no harm: both find the same answer.
  if (!lookup.looked.load()) {
    HMODULE module = GetModuleHandleW(library);
    lookup.function.store(module ? GetProcAddress(module, name) : nullptr);
    lookup.looked.store(true);
  }
  return lookup.function.load();
}

// Exported functions come back as FARPROC; the declared type says how to call them.
template <typename TFunction>
TFunction As(FARPROC function) {
  return reinterpret_cast<TFunction>(reinterpret_cast<void*>(function));
}

}  // namespace

#define VANTOREL_DEFINE_SYSTEM_CALL(library, name) \
  namespace {                                      \
  TLookup name##Lookup;                            \
  }                                                \
  T##name Find##name() { return As<T##name>(Look(name##Lookup, library, #name)); }
#define VANTOREL_KERNEL32_CALL(name) VANTOREL_DEFINE_SYSTEM_CALL(kKernel32, name)
#define VANTOREL_USER32_CALL(name) VANTOREL_DEFINE_SYSTEM_CALL(kUser32, name)
#define VANTOREL_SHELL32_CALL(name) VANTOREL_DEFINE_SYSTEM_CALL(kShell32, name)
VANTOREL_KERNEL32_CALLS(VANTOREL_KERNEL32_CALL)
VANTOREL_USER32_CALLS(VANTOREL_USER32_CALL)
VANTOREL_SHELL32_CALLS(VANTOREL_SHELL32_CALL)

}  // namespace vantorel
