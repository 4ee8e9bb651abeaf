// Vantorel.exe with both stand-ins in a folder of its own, and what its display
// showed read against what the fan-controller stand-in answered: the transcript's
// writes placed on the system's tick clock (that of the server's request log), and
// for a sensor's screens how many showed its no-data temperature and how old the
// values shown were.
#pragma once

#include <windows.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/win_test_support.h"

namespace vantorel::test {

// The lower line of a sensor without a current value, and one of a value: a
// temperature and " °C" in Windows-1252.
std::string TemperatureLine(const std::string& value);
extern const char kNoContactText[];  // the upper line of "No contact"

// One request of the server's log: when it came and when its answer went out (the
// same moment but for an answer delay, after which the "sent" line tells; -1 when none
// went out), its conversation, the answer and the item.
struct TServedRequest {
  long long ms = 0;
  long long sentMs = -1;
  int conv = 0;
  std::string answer;  // data, nack or none
  std::string item;
};
std::vector<TServedRequest> ReadServedRequests(const std::wstring& requestLog);

// A successful write of the display, at its moment on the tick clock.
struct TShownScreen {
  std::string upper;
  std::string lower;
  long long tickMs = 0;
};

// The display stand-in's transcript read again and again, each write placed on the
// tick clock (GetTickCount64: every process's, the server's log's too). The transcript
// counts from the library's load; the offset between the two clocks is the smallest
// difference between the moment this reader first saw a line and the line's time.
class TTimedTranscript {
 public:
  struct TWrite {
    TVfdCall call;
    long long tickMs = 0;
  };

  explicit TTimedTranscript(std::wstring path) : path_(std::move(path)) {}
  const std::wstring& Path() const { return path_; }
  // Every iMONVFD_SetText call so far, whatever it returned.
  std::vector<TWrite> Writes();
  // The tick of the first write of these lines at or after `fromMs`; -1 when none.
  long long FirstWrite(const std::string& upper, const std::string& lower, long long fromMs);
  // Polls `condition` while reading the transcript every few milliseconds, so that
  // each write's moment is known to within one look.
  bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);
  // FirstWrite, waiting for it; -1 when none came in time.
  long long WaitForWrite(const std::string& upper, const std::string& lower, long long fromMs,
                         DWORD timeoutMs);

 private:
  std::wstring path_;
  std::vector<long long> seenAt_;  // this reader's tick when it first saw each call
  long long offset_ = LLONG_MAX;
};
// A `fromMs` before every write.
constexpr long long kSinceTheStart = LLONG_MIN;

// Starts the fan-controller stand-in copied into `folder` on the case's scenario; true
// once it listens, so that a program started after it talks to it from its first pass.
bool StartServerStandIn(TChildProcess& server, const TTempFolder& folder,
                        const TTbannavCase& tbannav, DWORD timeoutMs);
// Starts the Vantorel.exe copied into `folder`, its display stand-in writing
// `transcript` and its server being the case's stand-in: its main window, or null when
// the program did not start or the window did not come in time.
HWND StartProgramWithStandIns(TChildProcess& program, const TTempFolder& folder,
                              const TTbannavCase& tbannav, const std::wstring& transcript,
                              DWORD timeoutMs);

// Settings in which these display items (boxes 1 to 20) rotate, one second each,
// without the splash.
std::string SettingsWithItems(const std::vector<int>& boxes);

class TProgramRun {
 public:
  explicit TProgramRun(const std::string& scenario);
  TProgramRun(const TProgramRun&) = delete;
  TProgramRun& operator=(const TProgramRun&) = delete;
  ~TProgramRun();

  bool Prepared() const { return prepared_; }
  // The server listens before the program starts, so the start-up pass talks to it.
  bool StartServer(DWORD timeoutMs);
  // Until its main window exists.
  bool StartProgram(const std::string& settings, DWORD timeoutMs);
  // In one step, so that the server never reads half a file; taken up on return.
  bool ReplaceScenario(const std::string& text);
  // Sends `message` to every top-level window of the program, as Windows does for
  // power events; false when one did not take it.
  bool Broadcast(UINT message, WPARAM wParam, LPARAM lParam);
  HWND MainWindow() const { return mainWindow_; }
  DWORD ProgramId() const { return program_.Id(); }
  std::wstring SettingsPath() const { return folder_.File(L"Vantorel.INI"); }
  void Close(DWORD timeoutMs);

  // Polls `condition` while reading the transcript (TTimedTranscript::WaitUntil).
  bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);
  void Watch(DWORD ms);
  std::vector<TShownScreen> Screens();
  std::vector<TServedRequest> Requests() const { return ReadServedRequests(tbannav_.RequestLog()); }

 private:
  TTempFolder folder_;
  TTbannavCase tbannav_;
  TTimedTranscript transcript_;
  bool prepared_ = false;
  TChildProcess server_;
  TChildProcess program_;
  HWND mainWindow_ = nullptr;
};

// What the screens of one sensor (upper line `name`, value of `item`) written in
// [fromMs, toMs) showed: how many, how many with the no-data temperature, and the
// worst age of a value shown, from the moment the server's latest answer with data
// for the item went out to the write (a screen with no such answer before it counts
// from the window's start).
struct TSensorFigures {
  int screens = 0;
  int noData = 0;
  long long worstAgeMs = 0;
};
TSensorFigures SensorFigures(const std::vector<TShownScreen>& screens,
                             const std::vector<TServedRequest>& requests, const std::string& name,
                             const std::string& item, long long fromMs, long long toMs = LLONG_MAX);
// The screens in [fromMs, toMs), and those of them whose upper line is `upper`.
int ScreensIn(const std::vector<TShownScreen>& screens, long long fromMs, long long toMs);
int ScreensShowing(const std::vector<TShownScreen>& screens, const std::string& upper,
                   long long fromMs, long long toMs = LLONG_MAX);

}  // namespace vantorel::test
