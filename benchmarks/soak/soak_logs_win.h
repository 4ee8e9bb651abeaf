// What the chaos soak reads while the program runs: the display stand-in's
// transcript and the fan-controller stand-in's logs, each read on from where it was
// last time (they grow by megabytes in a long run), with every line placed on the
// system's tick clock, the clock the server's logs and the soak use.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/win_test_support.h"

namespace vantorel::soak {

// The whole lines appended to a file since the last call.
class TFileTail {
 public:
  explicit TFileTail(std::wstring path) : path_(std::move(path)) {}
  std::vector<std::string> NewLines();
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
  unsigned long long offset_ = 0;
  std::string partial_;
};

// A display call placed on the tick clock.
struct TDisplayCall {
  test::TVfdCall call;
  double tickMs = 0;    // when the call began
  bool splash = false;  // a splash step: written by a worker before its "Preparing"
};

// One program life's transcript. Its times count from the library's loading, so
// they are placed on the tick clock by the smallest gap seen between a line's being
// read and its time: that bounds how late the library was loaded, and it tightens
// with every read (the soak reads every few tens of milliseconds).
class TTranscriptReader {
 public:
  explicit TTranscriptReader(std::wstring path) : tail_(std::move(path)) {}
  // Reads on, and hands each new call to `seen`, in the order the lines were written.
  void ReadOn(const std::function<void(const TDisplayCall&)>& seen);

 private:
  TFileTail tail_;
  bool placed_ = false;
  double offsetMs_ = 0;
  std::vector<DWORD> preparedThreads_;
};

double TickMs();

}  // namespace vantorel::soak
