// What the chaos soak drives: the program (started, restarted after a log-off, its
// window clicked), the fan-controller stand-in (its scenario, its processes), the
// display stand-in (its control file), and what it reads back (the transcript and
// the server's start log), all in one run folder.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchmarks/soak/soak_figures.h"
#include "benchmarks/soak/soak_logs_win.h"
#include "tests/support/win_test_support.h"
#include "vcl/thread_win.h"

namespace vantorel::soak {

constexpr int kItemBoxes = 20;
constexpr int kTemperatures = 14;
constexpr int kChannels = 4;
constexpr int kFlows = 2;

// What the fan controller's software serves, and how it behaves.
struct TServerPlan {
  std::array<int, kTemperatures> temps{};
  std::array<int, kChannels> channelTemps{};
  std::array<int, kChannels> pwm{};
  std::array<int, kFlows> flowTenths{};
  std::string alarm = "0";
  std::string silentItem;  // never answered; empty: none
  bool refuse = false;     // no conversation accepted
  // Each conversation ended after its 55 answers, when the run does so (false: kept).
  bool endEachPass = true;
  int answerDelayMs = 0;  // every answer this much after its request
};
std::string ScenarioText(const TServerPlan& plan);
void ChangeValues(std::mt19937& random, TServerPlan& plan);

// What the user chose in the window.
struct TChoices {
  std::array<bool, kItemBoxes> items{};
  int delay = 10;
  bool splash = false;
};
std::string SettingsText(const TChoices& choices);
// Whether the settings file holds exactly these choices.
bool SettingsHold(const std::string& file, const TChoices& choices);
// The choices in one line: the twenty items as 1 and 0, the delay, the splash.
std::string Describe(const TChoices& choices);

// Counts of what the logs showed.
struct TLogCounts {
  int serverStarts = 0;     // stand-ins that listened
  int duplicateStarts = 0;  // started while one listened or was held down: ended at once
  int conversations = 0;
  int refusedConnects = 0;
  int endedByServer = 0;
  int requests = 0;
  int unanswered = 0;
  int displayWrites = 0;
  int failedWrites = 0;
  int failedOpens = 0;
};

class TWorld {
 public:
  explicit TWorld(bool endEachPass);
  TWorld(const TWorld&) = delete;
  TWorld& operator=(const TWorld&) = delete;
  ~TWorld();

  bool Prepare(const TChoices& choices, const TServerPlan& plan);

  // --- the program
  bool StartProgram();  // a new life: its own transcript; the window brought up once
  DWORD ProgramId() const { return program_.Id(); }
  int Life() const { return life_; }
  HWND MainWindow() const { return mainWindow_; }
  // Sends a message to every top-level window of the program, as Windows does for
  // the session's end and for power events; the main window's answer.
  LRESULT Broadcast(UINT message, WPARAM wParam, LPARAM lParam);
  // Waits for the program to end; its exit code, or false when it did not end.
  bool WaitForExit(DWORD timeoutMs, DWORD& exitCode);
  // The exit code of a program that has ended although nobody closed it (it crashed).
  std::optional<DWORD> EndedUnasked();
  void KillProgram() { program_.Kill(); }
  bool ShowWindowFromTray();
  bool GoToTray();
  // Clicks check box `box` (0 to 19); what it shows afterwards.
  bool ClickBox(int box);
  // Types the delay into its box; true when the box shows it.
  bool TypeDelay(int delay);
  std::string SavedSettings() const;

  // --- the fan controller's software
  bool Serve(const TServerPlan& plan);  // the new scenario, in one step
  // Keeps any stand-in from listening (the start command's too) until released.
  void HoldServerDown();
  void ReleaseServer() { serverMutex_.Reset(); }
  void EndServers();   // as its window's close would
  void KillServers();  // by its process
  // Starts a stand-in; the tick at which one listened, or a negative value.
  double StartServer(DWORD timeoutMs);

  // --- the display library
  bool Control(const std::string& content);

  // --- reading back
  // Reads the logs on; each display call of the current life goes to `seen`.
  void ReadOn(const std::function<void(const TDisplayCall&)>& seen);
  double LastServerStartTick() const { return lastServerStart_; }
  const TLogCounts& Counts() const { return counts_; }
  bool KeepLogs(const std::wstring& folder) const;

 private:
  void ReadStartLog();
  void ReadRequestLog();
  void CountDisplayCall(const TDisplayCall& call);
  HWND ControlNamed(const wchar_t* name) const;
  bool ReplaceFile(const std::wstring& path, const std::string& content) const;

  bool endEachPass_;
  test::TTempFolder folder_;
  std::wstring scenario_;
  std::wstring control_;
  std::wstring startLog_;
  std::wstring requestLog_;
  test::TChildProcess program_;
  int life_ = 0;
  HWND mainWindow_ = nullptr;
  HWND trayWindow_ = nullptr;
  std::unique_ptr<TTranscriptReader> transcript_;
  std::vector<std::wstring> transcripts_;
  TFileTail startTail_;
  TFileTail requestTail_;
  // Every stand-in that listened, held by its handle so that its id cannot pass to
  // another process before it is ended.
  std::vector<std::unique_ptr<THandle>> servers_;
  std::vector<std::unique_ptr<test::TChildProcess>> started_;
  THandle serverMutex_;
  double lastServerStart_ = -1;
  TLogCounts counts_;
};

}  // namespace vantorel::soak
