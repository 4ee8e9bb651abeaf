#include "tests/support/win_test_support.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "standins/sg_vfd/transcript.h"
#include "vcl/tray_win.h"

namespace vantorel::test {
namespace {

constexpr DWORD kPollStepMs = 10;
constexpr DWORD kPathBufferLength = 32768;

std::wstring ProgramPathOfTest() {
  std::wstring path(kPathBufferLength, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

// The current environment as name -> value, names compared as Windows does (the
// case of the first spelling is kept).
std::map<std::wstring, std::wstring> CurrentEnvironment() {
  std::map<std::wstring, std::wstring> environment;
  LPWCH block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1) {
    const std::wstring line(entry);
    const auto equals = line.find(L'=', 1);  // names like "=C:" start with '='
    if (equals == std::wstring::npos) continue;
    environment[line.substr(0, equals)] = line.substr(equals + 1);
  }
  if (block) FreeEnvironmentStringsW(block);
  return environment;
}

void EraseCaseless(std::map<std::wstring, std::wstring>& environment, const std::wstring& name) {
  for (auto it = environment.begin(); it != environment.end();) {
    it = _wcsicmp(it->first.c_str(), name.c_str()) == 0 ? environment.erase(it) : std::next(it);
  }
}

std::vector<wchar_t> EnvironmentBlock(const std::map<std::wstring, std::wstring>& changes) {
  std::map<std::wstring, std::wstring> environment = CurrentEnvironment();
  for (const auto& [name, value] : changes) {
    EraseCaseless(environment, name);
    if (!value.empty()) environment[name] = value;
  }
  std::vector<wchar_t> block;
  for (const auto& [name, value] : environment) {
    const std::wstring line = name + L"=" + value;
    block.insert(block.end(), line.begin(), line.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter) {
  auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>*>*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == found->first) found->second->push_back(window);
  return TRUE;
}

}  // namespace

std::wstring BinFolder() {
  const std::wstring path = ProgramPathOfTest();
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring VfdStandInFolder() {
  std::wstring folder(kPathBufferLength, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"VANTOREL_TEST_SG_VFD_FOLDER", folder.data(),
                                               static_cast<DWORD>(folder.size()));
  if (length == 0 || length >= folder.size()) return BinFolder();
  folder.resize(length);
  return BinFolder() + folder + L"\\";
}

TTempFolder::TTempFolder() {
  wchar_t base[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, base);
  static unsigned counter = 0;
  for (;;) {
    std::wstringstream name;
    name << base << L"vantorel-test-" << GetCurrentProcessId() << L"-" << ++counter << L"\\";
    if (CreateDirectoryW(name.str().c_str(), nullptr)) {
      path_ = name.str();
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      std::fwprintf(stderr, L"CreateDirectoryW(%ls) failed: error %lu\n", name.str().c_str(),
                    error);
      return;
    }
  }
}

TTempFolder::~TTempFolder() {
  if (path_.empty()) return;
  // Double zero-terminated, without the trailing backslash.
  std::wstring from = path_.substr(0, path_.size() - 1);
  from.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NO_UI;
  SHFileOperationW(&operation);
}

bool CopyInto(const std::wstring& file, const std::wstring& folder) {
  const std::wstring name = file.substr(file.find_last_of(L"\\/") + 1);
  if (CopyFileW(file.c_str(), (folder + name).c_str(), FALSE)) return true;
  std::fwprintf(stderr, L"CopyFileW(%ls, %ls) failed: error %lu\n", file.c_str(),
                (folder + name).c_str(), GetLastError());
  return false;
}

std::string ReadFileBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  CloseHandle(file);
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

THiddenWindow::THiddenWindow(const wchar_t* className, WNDPROC procedure) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  window_ = CreateWindowW(className, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
}

THiddenWindow::~THiddenWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void PostTrayEvent(HWND trayWindow, UINT event, POINT anchor) {
  constexpr DWORD kVistaMajorVersion = 6;
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = kVistaMajorVersion;
  const DWORDLONG condition = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  if (VerifyVersionInfoW(&version, VER_MAJORVERSION, condition)) {
    PostMessageW(trayWindow, kTrayCallbackMessage, MAKEWPARAM(anchor.x, anchor.y),
                 MAKELPARAM(event, kTrayIconId));
  } else {
    PostMessageW(trayWindow, kTrayCallbackMessage, kTrayIconId, event);
  }
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(kPollStepMs);
  }
}

bool DispatchUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(kPollStepMs);
  }
}

TChildProcess::~TChildProcess() { Kill(); }

bool TChildProcess::Start(const TProcessOptions& options) {
  Kill();
  std::wstring commandLine = L"\"" + options.program + L"\"";
  if (!options.arguments.empty()) commandLine += L" " + options.arguments;
  std::wstring folder = options.folder;
  if (folder.empty()) folder = options.program.substr(0, options.program.find_last_of(L"\\/"));
  std::vector<wchar_t> environment = EnvironmentBlock(options.environment);
  STARTUPINFOW startup{sizeof(startup)};
  PROCESS_INFORMATION created{};
  // Wine on a loaded machine has been seen to refuse a process now and then that it
  // starts a moment later; a case should fail on what the program does, not on that.
  // Each refusal is told in the test's output.
  constexpr int kTries = 3;
  constexpr DWORD kPauseBetweenTriesMs = 200;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(), folder.c_str(), &startup,
                       &created)) {
      break;
    }
    std::fwprintf(stderr, L"CreateProcessW(%ls) failed: error %lu (try %d of %d)\n",
                  options.program.c_str(), GetLastError(), attempt, kTries);
    if (attempt == kTries) return false;
    Sleep(kPauseBetweenTriesMs);
  }
  CloseHandle(created.hThread);
  process_ = created.hProcess;
  id_ = created.dwProcessId;
  return true;
}

bool TChildProcess::Running() const {
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool TChildProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const {
  if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  if (exitCode) GetExitCodeProcess(process_, exitCode);
  return true;
}

void TChildProcess::Kill() {
  if (!process_) return;
  if (Running()) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }
  CloseHandle(process_);
  process_ = nullptr;
  id_ = 0;
}

void KillProcessById(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
  if (!process) return;
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

RECT RectInParent(HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::vector<HWND> TopLevelWindows(DWORD processId) {
  std::vector<HWND> windows;
  std::pair<DWORD, std::vector<HWND>*> search{processId, &windows};
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&search));
  return windows;
}

HWND WaitForWindow(DWORD processId, const wchar_t* className, DWORD timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND window : TopLevelWindows(processId)) {
          if (ClassNameOf(window) == className) {
            found = window;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

std::wstring ClassNameOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<TVfdCall> ParseVfdCall(const std::string& line) {
  const auto entry = sgvfd::ParseLine(line);
  if (!entry) return {};
  TVfdCall call;
  call.timeMs = static_cast<long long>(entry->stamp.ms);
  call.threadId = entry->stamp.threadId;
  call.function = entry->function;
  call.arg1 = sgvfd::UnquoteText(entry->arg1).value_or(entry->arg1);
  call.arg2 = sgvfd::UnquoteText(entry->arg2).value_or(entry->arg2);
  call.result = entry->result;
  return call;
}

std::vector<TVfdCall> ReadVfdTranscript(const std::wstring& path) {
  std::vector<TVfdCall> calls;
  std::istringstream lines(ReadFileBytes(path));
  std::string line;
  while (std::getline(lines, line)) {
    // A line still being written does not parse.
    if (std::optional<TVfdCall> call = ParseVfdCall(line)) calls.push_back(std::move(*call));
  }
  return calls;
}

std::vector<TVfdCall> TakeDownCalls(const std::vector<TVfdCall>& calls) {
  std::vector<DWORD> workers;
  for (const TVfdCall& call : calls) {
    if (call.function == "iMONVFD_Init") workers.push_back(call.threadId);
  }
  std::vector<TVfdCall> takeDown;
  for (const TVfdCall& call : calls) {
    if (std::find(workers.begin(), workers.end(), call.threadId) == workers.end()) {
      takeDown.push_back(call);
    }
  }
  return takeDown;
}

std::vector<std::string> TakeDownFunctions(const std::vector<TVfdCall>& calls) {
  std::vector<std::string> functions;
  for (const TVfdCall& call : TakeDownCalls(calls)) functions.push_back(call.function);
  return functions;
}

bool WaitForVfdCall(const std::wstring& path, const std::function<bool(const TVfdCall&)>& match,
                    DWORD timeoutMs) {
  return WaitUntil(
      [&] {
        for (const TVfdCall& call : ReadVfdTranscript(path)) {
          if (match(call)) return true;
        }
        return false;
      },
      timeoutMs);
}

std::map<std::wstring, std::wstring> VfdStandInEnvironment(const std::wstring& transcript) {
  return {{L"SG_VFD_TRANSCRIPT", transcript}, {L"SG_VFD_WINDOW", L"0"}};
}

TScopedEnvironment::TScopedEnvironment(std::wstring name, const std::wstring& value)
    : name_(std::move(name)) {
  const DWORD length = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  if (length > 0) {
    old_.resize(length);
    old_.resize(GetEnvironmentVariableW(name_.c_str(), old_.data(), length));
    hadOld_ = true;
  }
  SetEnvironmentVariableW(name_.c_str(), value.c_str());
}

TScopedEnvironment::~TScopedEnvironment() {
  SetEnvironmentVariableW(name_.c_str(), hadOld_ ? old_.c_str() : nullptr);
}

TTbannavCase::TTbannavCase(const TTempFolder& folder, const std::string& scenario)
    : scenario_(folder.File(L"tbannav-scenario.ini")),
      startLog_(folder.File(L"tbannav-starts.log")),
      requestLog_(folder.File(L"tbannav-requests.log")) {
  WriteFileBytes(scenario_, scenario);
}

TTbannavCase::~TTbannavCase() {
  for (DWORD processId : Listening()) KillProcessById(processId);
}

std::map<std::wstring, std::wstring> TTbannavCase::Environment() const {
  return {{L"TBANNAV_SCENARIO", scenario_},
          {L"TBANNAV_START_LOG", startLog_},
          {L"TBANNAV_REQUEST_LOG", requestLog_}};
}

void TTbannavCase::ApplyToThisProcess() {
  for (const auto& [name, value] : Environment()) {
    applied_.push_back(std::make_unique<TScopedEnvironment>(name, value));
  }
}

std::vector<DWORD> TTbannavCase::Listening() const {
  std::vector<DWORD> processIds;
  std::istringstream lines(ReadFileBytes(startLog_));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("start ", 0) != 0 || line.find(" instance=primary") == std::string::npos) {
      continue;
    }
    const auto pid = line.find("pid=");
    if (pid != std::string::npos) {
      processIds.push_back(static_cast<DWORD>(std::stoul(line.substr(pid + 4))));
    }
  }
  return processIds;
}

namespace {

// COM on this thread while the object lives.
class TComScope {
 public:
  TComScope() : result_(CoInitialize(nullptr)) {}
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;
  ~TComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

 private:
  HRESULT result_;
};

// A shell link object with its file side, released with the object.
class TLinkObject {
 public:
  TLinkObject() {
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link_)))) {
      link_ = nullptr;
      return;
    }
    if (FAILED(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_)))) {
      file_ = nullptr;
    }
  }
  TLinkObject(const TLinkObject&) = delete;
  TLinkObject& operator=(const TLinkObject&) = delete;
  ~TLinkObject() {
    if (file_) file_->Release();
    if (link_) link_->Release();
  }
  IShellLinkW* Link() const { return link_; }
  IPersistFile* File() const { return file_; }

 private:
  IShellLinkW* link_ = nullptr;
  IPersistFile* file_ = nullptr;
};

}  // namespace

bool WriteShortcut(const std::wstring& path, const std::wstring& target) {
  TComScope com;
  TLinkObject shortcut;
  return shortcut.File() && SUCCEEDED(shortcut.Link()->SetPath(target.c_str())) &&
         SUCCEEDED(shortcut.File()->Save(path.c_str(), TRUE));
}

std::optional<TShortcut> ReadShortcut(const std::wstring& path) {
  TComScope com;
  TLinkObject shortcut;
  wchar_t target[MAX_PATH] = {};
  wchar_t folder[MAX_PATH] = {};
  if (!shortcut.File() || FAILED(shortcut.File()->Load(path.c_str(), STGM_READ)) ||
      shortcut.Link()->GetPath(target, MAX_PATH, nullptr, 0) != S_OK ||
      FAILED(shortcut.Link()->GetWorkingDirectory(folder, MAX_PATH))) {
    return std::nullopt;
  }
  return TShortcut{target, folder};
}

std::wstring UserStartupFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                       folder) != S_OK) {
    return {};
  }
  return folder;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(static_cast<char>(c));
  return narrow;
}

bool CopyProgramWithStandIns(const std::wstring& folder) {
  for (const wchar_t* file : {L"Vantorel.exe", L"tbannav.exe"}) {
    if (!CopyInto(BinFolder() + file, folder)) return false;
  }
  return CopyInto(VfdStandInFolder() + L"SG_VFD.DLL", folder);
}

std::string SettingsWithOnlyItem(int box) {
  constexpr int kDisplayItems = 20;
  std::string settings = "[Settings]\r\n";
  for (int item = 1; item <= kDisplayItems; ++item) {
    settings += "Display item " + std::to_string(item) + "=" + (item == box ? "1" : "0") + "\r\n";
  }
  settings += "Display delay=10\r\nShow splash=0\r\n";
  return settings;
}

std::vector<DWORD> StartedServers(const std::wstring& startLog) {
  constexpr char kStartLinePrefix[] = "start pid=";
  std::vector<DWORD> ids;
  const std::string log = ReadFileBytes(startLog);
  for (std::size_t at = log.find(kStartLinePrefix); at != std::string::npos;
       at = log.find(kStartLinePrefix, at + 1)) {
    ids.push_back(static_cast<DWORD>(
        std::strtoul(log.c_str() + at + sizeof(kStartLinePrefix) - 1, nullptr, 10)));
  }
  return ids;
}

void CloseProgram(TChildProcess& program, DWORD timeoutMs) {
  if (!program.Running()) return;
  if (HWND window = WaitForWindow(program.Id(), L"TForm1", 0)) PostMessageW(window, WM_CLOSE, 0, 0);
  program.WaitForExit(timeoutMs);
}

namespace {

constexpr wchar_t kBrowserCommandKey[] = L"Software\\Classes\\http\\shell\\open\\command";
constexpr wchar_t kBrowserRecordVariable[] = L"VANTOREL_URL_RECORD";
constexpr wchar_t kWineBrowser[] = L"\"C:\\windows\\system32\\winebrowser.exe\" \"%1\"";

}  // namespace

TBrowserStandIn::TBrowserStandIn(const std::wstring& record) {
  SetEnvironmentVariableW(kBrowserRecordVariable, record.c_str());
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBrowserCommandKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key_, nullptr) != ERROR_SUCCESS) {
    key_ = nullptr;
    return;
  }
  std::wstring old(MAX_PATH, L'\0');
  DWORD bytes = static_cast<DWORD>(old.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(old.data()),
                       &bytes) == ERROR_SUCCESS) {
    old.resize(bytes / sizeof(wchar_t));
    old_ = old;
  }
  // A run that died here left the stand-in behind: Wine's own handler goes back.
  if (old_.find(L"about_url_recorder") != std::wstring::npos) old_ = kWineBrowser;
  installed_ = SetCommand(L"\"" + BinFolder() + L"about_url_recorder.exe\" \"%1\"");
}

TBrowserStandIn::~TBrowserStandIn() {
  if (key_) {
    if (old_.empty()) {
      RegDeleteValueW(key_, nullptr);
    } else {
      SetCommand(old_);
    }
    RegCloseKey(key_);
  }
  SetEnvironmentVariableW(kBrowserRecordVariable, nullptr);
}

bool TBrowserStandIn::SetCommand(const std::wstring& command) {
  const std::wstring value = command.c_str();
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}

std::vector<std::string> RecordedStarts(const std::wstring& record) {
  std::istringstream lines(ReadFileBytes(record));
  std::vector<std::string> starts;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) starts.push_back(line);
  }
  return starts;
}

}  // namespace vantorel::test
