// The program's whole run for the entry: start-up, the message loop and the end.
#pragma once

namespace vantorel {

// The exit code, on every path.
constexpr int kExitCode = 0;

// Returns only when the program did not get as far as its message loop (a second
// start, windows that could not be made); after the loop the process ends inside.
int RunProgram();

}  // namespace vantorel
