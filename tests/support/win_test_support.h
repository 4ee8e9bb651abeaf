// Helpers for the Windows-side tests: folders, child processes with their own
// environment, windows of a process, and the display stand-in's transcript.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

// The folder of the running test program (the tree's bin/), with a trailing backslash:
// Vantorel.exe, SG_VFD.DLL and tbannav.exe lie there.
std::wstring BinFolder();

// The folder of the display stand-in that the display tests run against, with a
// trailing backslash: BinFolder(), or its sub-folder named by VANTOREL_TEST_SG_VFD_FOLDER
// (where another build of the library lies).
std::wstring VfdStandInFolder();

// A fresh folder under the temporary folder, removed with everything in it.
class TTempFolder {
 public:
  TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  ~TTempFolder();
  // With a trailing backslash.
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

bool CopyInto(const std::wstring& file, const std::wstring& folder);
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);

// This process runs under Wine, not Windows (Wine's ntdll names its version): for the
// few checks of what only Windows does.
bool RunningUnderWine();

// Polls `condition` every few milliseconds until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);
// The same, dispatching this thread's messages meanwhile (the DDE client's windows'
// among them), as the message loop between passes does.
bool DispatchUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// A hidden top-level window of a class of the test's own with the given window
// procedure (registered once): it receives what a test sends as Windows would send it
// to one of the program's windows.
class THiddenWindow {
 public:
  THiddenWindow(const wchar_t* className, WNDPROC procedure);
  THiddenWindow(const THiddenWindow&) = delete;
  THiddenWindow& operator=(const THiddenWindow&) = delete;
  ~THiddenWindow();
  HWND Get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

struct TProcessOptions {
  std::wstring program;
  std::wstring arguments;
  // Added to (or replacing in) this process's environment; an empty value removes.
  std::map<std::wstring, std::wstring> environment;
  std::wstring folder;  // the working folder; empty: the program's folder
};

// A child process, ended by its handle if it still runs when this goes away.
class TChildProcess {
 public:
  TChildProcess() = default;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  ~TChildProcess();
  bool Start(const TProcessOptions& options);
  DWORD Id() const { return id_; }
  HANDLE Handle() const { return process_; }
  bool Running() const;
  // True when the process ended within the time; its exit code in `exitCode`.
  bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr) const;
  void Kill();

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// Ends a process that some other program started (for instance a server started
// by the program under test), by its id.
void KillProcessById(DWORD processId);

// Copies Vantorel.exe, the fan-controller stand-in and the display stand-in into
// `folder`, for a case that runs the whole program.
bool CopyProgramWithStandIns(const std::wstring& folder);
// A settings file in which only display item `box` (1 to 20) rotates, one second each,
// without the splash.
std::string SettingsWithOnlyItem(int box);
// The ids of the fan-controller stand-ins that a start log lists ("start pid=" lines):
// servers that the program started, which outlive it.
std::vector<DWORD> StartedServers(const std::wstring& startLog);
// Asks a program that still runs to close, as its close box would, and waits for its end.
void CloseProgram(TChildProcess& program, DWORD timeoutMs);

// The shell's report of an event on Vantorel's tray icon (a mouse message, NIN_KEYSELECT,
// WM_CONTEXTMENU) to its tray window, in the layout of the notification behaviour that
// the program asks for on this system: version 4 from Vista on (the event and the
// icon's id in lParam, the anchor point in wParam), version 3 on XP (the id in wParam).
void PostTrayEvent(HWND trayWindow, UINT event, POINT anchor = {});

// The direct children of a window, in z-order (the order of Tab).
std::vector<HWND> ChildWindows(HWND parent);
// A child window's rectangle in its parent's client area.
RECT RectInParent(HWND child);

// The top-level windows of a process, visible or not.
std::vector<HWND> TopLevelWindows(DWORD processId);
// The first top-level window of the process with this class, waiting for it.
HWND WaitForWindow(DWORD processId, const wchar_t* className, DWORD timeoutMs);
std::wstring ClassNameOf(HWND window);
std::wstring TextOf(HWND window);

// One line of the display stand-in's transcript.
struct TVfdCall {
  long long timeMs = 0;
  DWORD threadId = 0;
  std::string function;  // "iMONVFD_SetText", ...
  std::string arg1;      // texts unescaped to their bytes; "-" when unused
  std::string arg2;
  std::string result;  // "1", "0" or "-"
};

// One whole transcript line (its line feed may be left off); nothing for a line that
// is not one (still being written, say).
std::optional<TVfdCall> ParseVfdCall(const std::string& line);
std::vector<TVfdCall> ReadVfdTranscript(const std::wstring& path);
// The calls of shutdown's take-downs (the blank and the release): those of the threads
// that never opened the display, as every display worker begins with iMONVFD_Init.
std::vector<TVfdCall> TakeDownCalls(const std::vector<TVfdCall>& calls);
// Their functions, in order.
std::vector<std::string> TakeDownFunctions(const std::vector<TVfdCall>& calls);
// Waits until the transcript holds a call for which `match` holds.
bool WaitForVfdCall(const std::wstring& path, const std::function<bool(const TVfdCall&)>& match,
                    DWORD timeoutMs);

// The environment for the program under test: the display stand-in writes its
// transcript to `transcript` and shows no window.
std::map<std::wstring, std::wstring> VfdStandInEnvironment(const std::wstring& transcript);

// Sets an environment variable of this process for the life of the object (children
// started meanwhile inherit it) and puts the old value back afterwards.
class TScopedEnvironment {
 public:
  TScopedEnvironment(std::wstring name, const std::wstring& value);
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;
  ~TScopedEnvironment();

 private:
  std::wstring name_;
  std::wstring old_;
  bool hadOld_ = false;
};

// The fan-controller stand-in for one case: its scenario and start log in the case's
// folder. Every stand-in started meanwhile with this environment (by the case, or by
// the program's start command) logs its start there and is ended, by its process id,
// when the object goes away.
class TTbannavCase {
 public:
  TTbannavCase(const TTempFolder& folder, const std::string& scenario);
  TTbannavCase(const TTbannavCase&) = delete;
  TTbannavCase& operator=(const TTbannavCase&) = delete;
  ~TTbannavCase();
  // For a child process started by the case.
  std::map<std::wstring, std::wstring> Environment() const;
  // The same, for this process and what it starts (WinExec from a poll in-process).
  void ApplyToThisProcess();
  // Process ids of the stand-ins that listened (not the duplicates that exited).
  std::vector<DWORD> Listening() const;
  std::wstring Scenario() const { return scenario_; }
  std::wstring StartLog() const { return startLog_; }
  std::wstring RequestLog() const { return requestLog_; }

 private:
  std::wstring scenario_;
  std::wstring startLog_;
  std::wstring requestLog_;
  std::vector<std::unique_ptr<TScopedEnvironment>> applied_;
};

// A scenario in which the stand-in refuses every conversation.
constexpr char kRefusingScenario[] = "[behaviour]\nconversations=refuse\n";

// A shortcut (.lnk) as the shell reads it: its target and working folder.
struct TShortcut {
  std::wstring target;
  std::wstring folder;
};
// Writes a shortcut to `target` through IShellLinkW, apart from the program's code.
bool WriteShortcut(const std::wstring& path, const std::wstring& target);
// Reads a shortcut through IShellLinkW; nothing when there is none to read.
std::optional<TShortcut> ReadShortcut(const std::wstring& path);
// The user's Startup folder as the system names it, without a trailing backslash.
std::wstring UserStartupFolder();

// Makes the stand-in browser (about_url_recorder.exe, beside the test) the handler of
// http addresses in the tree's Wine prefix for the scope, then puts the previous
// handler back. The machine's classes (HKLM): Wine 8 does not look up a handler among
// the user's classes. Each start appends a line to `record` (see RecordedStarts).
class TBrowserStandIn {
 public:
  explicit TBrowserStandIn(const std::wstring& record);
  TBrowserStandIn(const TBrowserStandIn&) = delete;
  TBrowserStandIn& operator=(const TBrowserStandIn&) = delete;
  ~TBrowserStandIn();
  bool Installed() const { return installed_; }

 private:
  // `command` may end in the terminating zero it was read with.
  bool SetCommand(const std::wstring& command);

  HKEY key_ = nullptr;
  std::wstring old_;
  bool installed_ = false;
};
// The stand-in browser's starts, one line each: its arguments, the show command it was
// given and whether that applies, tab-separated.
std::vector<std::string> RecordedStarts(const std::wstring& record);

// Converts a narrow (ASCII) text for the wide functions.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace vantorel::test
