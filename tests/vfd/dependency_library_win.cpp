// A DLL of the display library's own: the dependent library needs it, and the tests
// decide where it lies (nowhere the loader looks, beside the library, or only in the
// working folder). Loaded, it leaves an empty file where VFD_DEPENDENCY_MARK says, so
// that a test can tell from outside whether a program loaded it.
#include <windows.h>

extern "C" __declspec(dllexport) int VfdDependencyAnswer() { return 1; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t mark[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"VFD_DEPENDENCY_MARK", mark, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  HANDLE file =
      CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
