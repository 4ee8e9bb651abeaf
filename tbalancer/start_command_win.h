// The T-Balancer software's start command: its program run by full path from the
// folders that the program searches for what it starts (never the working folder, from
// which any shortcut or caller could have it run a program of the same name), in its
// own folder as its working folder, shown minimised without activation, and a bounded
// wait for it to reach its message loop.
// During the wait the messages that Windows and other programs send to this thread
// (the log-off query, a suspend notice) are handled.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace vantorel {

// How long a start waits for the started program to reach its message loop, so that
// the connect after it finds the server. One that takes longer is connected to by a
// later pass.
constexpr DWORD kStartWaitMs = 10000;
// How often the wait looks whether the program has got there. Each look costs Wine's
// WaitForInputIdle an event handle that it never closes (1000 looks, 1000 handles):
// no more than 50 a start, and a start whose program comes up looks once or twice.
constexpr DWORD kStartWaitStepMs = 200;

// The calls that a start makes; a test records them, or makes the started program slow.
struct TStartCalls {
  // The folders looked in, in order, each with a trailing backslash.
  std::function<std::vector<std::wstring>()> Folders;
  // Starts the program at `path` with `commandLine` in the working folder `folder`,
  // shown as `startup` says; the new process's handle, which the caller closes, or null.
  std::function<HANDLE(const std::wstring& path, const std::wstring& commandLine,
                       const std::wstring& folder, const STARTUPINFOW& startup)>
      CreateProcess;
  // WaitForInputIdle.
  std::function<DWORD(HANDLE process, DWORD ms)> WaitForInputIdle;
};

// The program's own folder, the system folder, the Windows folder and the folders of
// PATH; CreateProcessW; WaitForInputIdle.
TStartCalls SystemStartCalls();

// The full path of `file` in the first of `folders` that holds it as a file; empty
// when none does.
std::wstring FindInFolders(const std::vector<std::wstring>& folders, const std::wstring& file);

// The folder of a file's full path, as a working folder: without the trailing
// backslash, except for a drive's root ("C:\").
std::wstring FolderOfFile(const std::wstring& path);

// Runs the start command of `service` and `topic`; true when its program was started
// (whether or not it reached its message loop within the bound). The wait ends early
// when `goOn` says no (a close of the link came during it).
bool RunStartCommand(const std::string& service, const std::string& topic, const TStartCalls& calls,
                     const std::function<bool()>& goOn);

}  // namespace vantorel
