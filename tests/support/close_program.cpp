// Closes a running Vantorel the way its close box does (WM_CLOSE to the main window)
// and waits for the process to end. Used by the run command and by benchmarks.
//   close_program.exe [timeout-ms]
// Exit code 0 when the program ended in time, 1 when none was running, 2 otherwise.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr DWORD kDefaultTimeoutMs = 10000;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const DWORD timeoutMs =
      argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : kDefaultTimeoutMs;
  HWND mainWindow = FindWindowW(L"TForm1", nullptr);
  if (!mainWindow) {
    std::printf("Vantorel is not running\n");
    return 1;
  }
  DWORD processId = 0;
  GetWindowThreadProcessId(mainWindow, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  const bool ended = process && WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
  QueryPerformanceCounter(&end);
  if (process) CloseHandle(process);
  const double elapsedMs =
      1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  if (!ended) {
    std::printf("Vantorel did not end within %lu ms\n", static_cast<unsigned long>(timeoutMs));
    return 2;
  }
  std::printf("Vantorel ended %.1f ms after the close request\n", elapsedMs);
  return 0;
}
