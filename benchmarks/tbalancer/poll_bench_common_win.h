// What both poll benchmarks need: a fine clock, the message loop's work between two
// timer passes, and the window by which the fan-controller stand-in shows that it
// listens.
#pragma once

#include <windows.h>

namespace vantorel::bench {

constexpr wchar_t kServerWindowClass[] = L"TbannavStandInServer";

inline double NowMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// What the message loop does between two timer passes.
inline void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace vantorel::bench
