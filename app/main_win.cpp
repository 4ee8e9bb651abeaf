// The process entry: the whole run (RunProgram, in start-up order), and exit code 0 on
// every path.
#include <windows.h>

#include "app/startup_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    vantorel::RunProgram();
  } catch (...) {
    // Nothing is left to show; the exit code stays 0.
  }
  return vantorel::kExitCode;
}
