// The table of the system functions looked up at run time: each entry is looked for
// in its own DLL under its own name, and found again alike.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/system_calls_win.h"

namespace vantorel {
namespace {

// The program imports each DLL of the table, so the table finds it loaded; this test
// loads it from the system folder, for the rest of the process as the program has it.
HMODULE LoadSystemLibrary(const wchar_t* library) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(folder) + L"\\" + library).c_str());
}

void* Exported(HMODULE module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

struct TEntry {
  const char* name;
  const wchar_t* library;
  void* (*find)();
};

template <typename TFunction, TFunction (*Find)()>
void* FoundBy() {
  return reinterpret_cast<void*>(Find());
}

TEST(SystemCalls, EachIsTheFunctionItsDllExportsUnderItsNameEveryTime) {
  // Wine has them all; on a system that lacks one, both sides are null.
  const TEntry entries[] = {
      {"GetTickCount64", L"kernel32.dll", &FoundBy<TGetTickCount64, &FindGetTickCount64>},
      {"ChangeWindowMessageFilterEx", L"user32.dll",
       &FoundBy<TChangeWindowMessageFilterEx, &FindChangeWindowMessageFilterEx>},
      {"ChangeWindowMessageFilter", L"user32.dll",
       &FoundBy<TChangeWindowMessageFilter, &FindChangeWindowMessageFilter>},
      {"Shell_NotifyIconGetRect", L"shell32.dll",
       &FoundBy<TShell_NotifyIconGetRect, &FindShell_NotifyIconGetRect>},
  };
  for (const TEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    HMODULE module = LoadSystemLibrary(entry.library);
    ASSERT_NE(module, nullptr);
    void* const exported = Exported(module, entry.name);
    EXPECT_EQ(entry.find(), exported);
    EXPECT_EQ(entry.find(), exported);
  }
}

}  // namespace
}  // namespace vantorel
