#include "vcl/message_filter_win.h"

namespace vantorel {
namespace {

constexpr wchar_t kUser32[] = L"user32.dll";
constexpr char kFilterExName[] = "ChangeWindowMessageFilterEx";
constexpr char kFilterName[] = "ChangeWindowMessageFilter";
// decltype names the types only: neither function becomes an import.
using TFilterEx = decltype(&ChangeWindowMessageFilterEx);
using TFilter = decltype(&ChangeWindowMessageFilter);

FARPROC FindInUser32(const char* name) {
  // The program imports user32, so it is loaded.
  HMODULE user32 = GetModuleHandleW(kUser32);
  return user32 ? GetProcAddress(user32, name) : nullptr;
}

template <typename TFunction>
TFunction Find(const char* name) {
  FARPROC function = FindMessageFilterFunction(name);
  // Exported functions come back as FARPROC; the declared type says how to call them.
  return reinterpret_cast<TFunction>(reinterpret_cast<void*>(function));
}

}  // namespace

TFindUser32Function FindMessageFilterFunction = &FindInUser32;

bool AllowMessageFromLowerIntegrity(HWND window, UINT message) {
  if (const TFilterEx filterEx = Find<TFilterEx>(kFilterExName)) {
    return filterEx(window, message, MSGFLT_ALLOW, nullptr) != FALSE;
  }
  // Vista: for the whole process, which holds only this program's own windows.
  if (const TFilter filter = Find<TFilter>(kFilterName)) {
    return filter(message, MSGFLT_ADD) != FALSE;
  }
  // Windows XP has no integrity levels: nothing is filtered.
  return true;
}

}  // namespace vantorel
