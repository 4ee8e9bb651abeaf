#include "tbalancer/start_command_win.h"

#include <algorithm>
#include <utility>

#include "core/library_folders_win.h"
#include "tbalancer/poll_pass.h"
#include "vcl/program_win.h"
#include "vcl/thread_win.h"
#include "vcl/wide_text_win.h"

namespace vantorel {
namespace {

constexpr wchar_t kProgramExtension[] = L".exe";

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Handles what other threads and programs have sent to this one, and nothing else:
// posted messages and input wait for the message loop.
void HandleSentMessages() {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Waits, up to kStartWaitMs, for the started program to wait for input in its message
// loop (what WinExec waits for, but without handling anything meanwhile, for up to
// 30 s). Sent messages are handled at once while it waits.
void WaitForMessageLoop(HANDLE process, const TStartCalls& calls,
                        const std::function<bool()>& goOn) {
  const DWORD start = GetTickCount();
  for (;;) {
    HandleSentMessages();
    if (!goOn()) return;
    // Idle, ended, or without a message loop of its own (a console program): either
    // way nothing more comes of waiting.
    if (calls.WaitForInputIdle(process, 0) != WAIT_TIMEOUT) return;
    const DWORD waited = GetTickCount() - start;
    if (waited >= kStartWaitMs) return;
    const DWORD step = std::min(kStartWaitStepMs, kStartWaitMs - waited);
    // Wakes at once for a message sent to this thread, or for the program's end.
    MsgWaitForMultipleObjects(1, &process, FALSE, step, QS_SENDMESSAGE);
  }
}

}  // namespace

TStartCalls SystemStartCalls() {
  TStartCalls calls;
  calls.Folders = [] { return SearchFolders(ProgramFolder()); };
  calls.CreateProcess = [](const std::wstring& path, const std::wstring& commandLine,
                           const std::wstring& folder, const STARTUPINFOW& startup) -> HANDLE {
    std::wstring line = commandLine;  // CreateProcessW may write into it
    STARTUPINFOW info = startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &info, &process)) {
      return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
  };
  calls.WaitForInputIdle = [](HANDLE process, DWORD ms) { return WaitForInputIdle(process, ms); };
  return calls;
}

std::wstring FindInFolders(const std::vector<std::wstring>& folders, const std::wstring& file) {
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    std::wstring path = folder + file;
    if (IsFile(path)) return path;
  }
  return {};
}

std::wstring FolderOfFile(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  std::wstring folder = path.substr(0, separator);
  if (!folder.empty() && folder.back() == L':') folder += L'\\';
  return folder;
}

bool RunStartCommand(const std::string& service, const std::string& topic, const TStartCalls& calls,
                     const std::function<bool()>& goOn) {
  const std::wstring path = FindInFolders(calls.Folders(), WidenAnsi(service) + kProgramExtension);
  if (path.empty()) return false;
  // The program sees the start command ("tbannav tban") as its command line, its
  // first word included, as a WinExec of the command would show it. It works in its
  // own folder, not in Vantorel's: software of that era reads its files (its
  // settings, its language files) relative to the working folder.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  const THandle process(calls.CreateProcess(path, WidenAnsi(StartCommand(service, topic)),
                                            FolderOfFile(path), startup));
  if (process.Get() == nullptr) return false;
  WaitForMessageLoop(process.Get(), calls, goOn);
  return true;
}

}  // namespace vantorel
