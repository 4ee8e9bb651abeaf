// The end of a program after its close request, watched from outside: when its
// Windows process has ended and, under Wine, when the Unix process that ran it has
// exited and when its parent has collected it (only then is it gone from the system).
// Under Windows the last two are not there to watch.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace vantorel::bench {

// The performance counter in milliseconds, for spans within one run.
double NowMs();

// The Unix process that runs a Windows process under Wine, found by its program's full
// path, which Wine shows as the start of its command line under Z:\proc (Z: is the
// machine's root). The path should be the run's own: a copy in a fresh folder. (A
// Windows child's environment does not reach its Unix process, so it cannot be marked
// there.)
class TUnixProcess {
 public:
  enum class TState { Running, Exited, Gone };
  // Looks for it once; under Windows, or without access to /proc, nothing is found.
  explicit TUnixProcess(const std::wstring& programPath);
  bool Found() const { return pid_ != 0; }
  // Exited: a zombie, ended but not yet collected by its parent.
  TState State() const;

 private:
  unsigned long pid_ = 0;
};

// Milliseconds from the close request to each event; negative: not seen in time.
struct TEndTimes {
  double workerMs = -1;    // the thread given as `worker` has ended
  double releasedMs = -1;  // `released` first held (the display blanked and released)
  double windowsMs = -1;   // the Windows process has ended
  double unixExitMs = -1;
  double unixGoneMs = -1;
};

struct TEndWatch {
  HANDLE process = nullptr;
  HANDLE worker = nullptr;                    // may be null
  std::function<bool()> released;             // may be empty
  const TUnixProcess* unixProcess = nullptr;  // may be null
};

// Posts WM_CLOSE to `window`, as the close box does, and watches for up to `timeoutMs`.
TEndTimes CloseAndWatch(HWND window, const TEndWatch& watch, DWORD timeoutMs);

// The close cases: the program with its windows hidden, with the main window shown
// and with the display window shown, and the bare window program hidden or shown,
// with or without a tray icon, its window destroyed or left to the process's end;
// each `runs` times, with the figures' median, least and most. Prints figures,
// asserts nothing.
int RunCloseCases(int runs);

}  // namespace vantorel::bench
