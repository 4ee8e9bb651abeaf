// SG_VFD.DLL as a stand-in: the four display functions, a window that shows the
// display, a transcript of every call and failures on request. The configuration is
// read at the first call (never while the loader runs DllMain).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "standins/sg_vfd/display_window_win.h"
#include "standins/sg_vfd/handles_win.h"
#include "standins/sg_vfd/settings.h"
#include "standins/sg_vfd/stand_in_core.h"
#include "standins/sg_vfd/transcript.h"
#include "vfd/vfd_api.h"

namespace vantorel::sgvfd {
namespace {

constexpr DWORD kMaxSettingLength = 4096;
constexpr DWORD kMaxPathLength = 32768;

// Taken while the module is being loaded; the transcript counts from here.
const std::chrono::steady_clock::time_point kLoadedAt = std::chrono::steady_clock::now();

TCallStamp Stamp() {
  const auto elapsed = std::chrono::steady_clock::now() - kLoadedAt;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return {static_cast<std::uint64_t>(ms), static_cast<std::uint32_t>(GetCurrentThreadId())};
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::wstring Widen(const char* ascii) { return std::wstring(ascii, ascii + lstrlenA(ascii)); }

std::wstring LibraryFolder() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&LibraryFolder), &module);
  std::wstring path(kMaxPathLength, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), kMaxPathLength);
  path.resize(length);
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

TRawSettings ReadEnvironment() {
  TRawSettings raw;
  std::wstring value(kMaxSettingLength, L'\0');
  for (const TSettingName& name : kSettingNames) {
    const DWORD length =
        GetEnvironmentVariableW(Widen(name.environment).c_str(), value.data(), kMaxSettingLength);
    if (length > 0 && length < kMaxSettingLength) raw.Set(name.id, ToUtf8(value.substr(0, length)));
  }
  return raw;
}

TRawSettings ReadIniFile(const std::wstring& file) {
  TRawSettings raw;
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return raw;
  std::wstring value(kMaxSettingLength, L'\0');
  for (const TSettingName& name : kSettingNames) {
    const DWORD length =
        GetPrivateProfileStringW(Widen(kIniSection).c_str(), Widen(name.iniKey).c_str(), L"",
                                 value.data(), kMaxSettingLength, file.c_str());
    raw.Set(name.id, ToUtf8(value.substr(0, length)));
  }
  return raw;
}

TRawSettings ReadIni(const std::wstring& folder) {
  return ReadIniFile(folder + L"\\" + Widen(kIniFileName));
}

// The control file, looked at before every call: when its last-write time or size
// changed, its failure settings take over. A file that is missing or cannot be read
// keeps the settings in force; write a new file and rename it over the old one, so
// that a half-written file is never read.
class TControlFile {
 public:
  void Open(const std::string& path) { path_ = FromUtf8(path); }

  std::optional<TFailureSettings> Changed() {
    if (path_.empty()) return {};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) return {};
    const std::pair<ULONGLONG, ULONGLONG> stamp{
        (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
            data.ftLastWriteTime.dwLowDateTime,
        (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
    if (seen_ && stamp == stamp_) return {};
    seen_ = true;
    stamp_ = stamp;
    return ResolveFailures(ReadIniFile(path_), TRawSettings{});
  }

 private:
  std::wstring path_;
  bool seen_ = false;
  std::pair<ULONGLONG, ULONGLONG> stamp_{};
};

// A thread of the library's own, as a vendor library may keep one for its device,
// ended and waited for when the library is detached (DetachWait). The wait has no
// bound, on purpose: at an unload the loader lock is held, and the thread cannot end
// without it, so FreeLibrary never returns; at the process's end Windows has ended
// the thread before the detach, and the wait returns at once.
class TServiceThread {
 public:
  void Start() {
    stop_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (stop_) thread_.Reset(CreateThread(nullptr, 0, &Body, stop_.Get(), 0, nullptr));
  }
  // From DllMain.
  void StopAndWait() {
    if (!thread_) return;
    SetEvent(stop_.Get());
    WaitForSingleObject(thread_.Get(), INFINITE);
  }

 private:
  static DWORD WINAPI Body(LPVOID stop) {
    WaitForSingleObject(static_cast<HANDLE>(stop), INFINITE);
    return 0;
  }

  THandle stop_;
  THandle thread_;
};

TServiceThread serviceThread;

// Appends whole lines; other threads and other processes may append to the same file.
class TTranscriptFile {
 public:
  void Open(const std::string& path) {
    if (path.empty()) return;
    const HANDLE file = CreateFileW(FromUtf8(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    file_.Reset(file == INVALID_HANDLE_VALUE ? nullptr : file);
  }

  // One WriteFile per line, unbuffered on our side: a reader sees each line once
  // the call has returned.
  void Write(const TTranscriptEntry& entry) {
    if (!file_) return;
    const std::string line = FormatLine(entry);
    std::lock_guard<std::mutex> guard(lock_);
    DWORD written = 0;
    WriteFile(file_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

 private:
  std::mutex lock_;
  THandle file_;
};

// Everything the library keeps. It lives until the process ends (the display window
// pins the module), so the window thread never outlives it.
class TLibrary {
 public:
  TLibrary& Configured() {
    std::call_once(configured_, [this] { Configure(); });
    return *this;
  }

  bool Init(TCallStamp stamp, int type, int reserved);
  bool IsInited(TCallStamp stamp);
  bool SetText(TCallStamp stamp, const char* upper, const char* lower);
  void Uninit(TCallStamp stamp);

 private:
  void Configure();
  // Takes up a changed control file; with lock_ held.
  void FollowControl();

  std::once_flag configured_;
  std::mutex lock_;  // guards core_, control_ and the order of images handed to the window
  std::optional<TStandInCore> core_;
  TControlFile control_;
  TTranscriptFile transcript_;
  TDisplayWindow window_;
};

void TLibrary::Configure() {
  const std::wstring folder = LibraryFolder();
  const TSettings settings = ResolveSettings(ReadEnvironment(), ReadIni(folder), ToUtf8(folder));
  core_.emplace(settings.failures);
  control_.Open(settings.controlPath);
  transcript_.Open(settings.transcriptPath);
  window_.Enable(settings.window);
  if (settings.detachWait) serviceThread.Start();
}

void TLibrary::FollowControl() {
  if (const std::optional<TFailureSettings> failures = control_.Changed()) {
    core_->ReplaceFailures(*failures);
  }
}

bool TLibrary::Init(TCallStamp stamp, int type, int reserved) {
  bool opened = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    FollowControl();
    opened = core_->Init();
    if (opened) window_.Show(core_->Image());
  }
  transcript_.Write(InitEntry(stamp, type, reserved, opened));
  return opened;
}

bool TLibrary::IsInited(TCallStamp stamp) {
  bool open = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    FollowControl();
    open = core_->IsInited();
  }
  transcript_.Write(IsInitedEntry(stamp, open));
  return open;
}

bool TLibrary::SetText(TCallStamp stamp, const char* upper, const char* lower) {
  // Callers never pass null; should one do so, it counts as an empty line.
  const std::string upperText = upper ? upper : "";
  const std::string lowerText = lower ? lower : "";
  TFailurePlan::TWritePlan write;
  {
    std::lock_guard<std::mutex> guard(lock_);
    FollowControl();
    write = core_->BeginWrite(upperText.empty() && lowerText.empty());
  }
  // A slow display: the wait holds no lock, so other calls go on meanwhile.
  if (write.blockMs > 0) Sleep(write.blockMs);
  bool written = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    written = core_->EndWrite(write, upperText, lowerText);
    if (written) window_.Show(core_->Image());
  }
  transcript_.Write(SetTextEntry(stamp, upperText, lowerText, written));
  return written;
}

void TLibrary::Uninit(TCallStamp stamp) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    FollowControl();
    core_->Uninit();
    window_.Show(core_->Image());
  }
  transcript_.Write(UninitEntry(stamp));
}

TLibrary& Library() {
  static TLibrary library;
  return library.Configured();
}

}  // namespace
}  // namespace vantorel::sgvfd

// The exports. Nothing may throw across them: a failure inside answers false.
using vantorel::sgvfd::Library;
using vantorel::sgvfd::Stamp;

// Their calling convention: the program's own by default. SG_VFD_STDCALL builds
// __stdcall functions, as a vendor library may be built (a test variant).
#if defined(SG_VFD_STDCALL)
#define SG_VFD_EXPORT_CALL __stdcall
#else
#define SG_VFD_EXPORT_CALL VANTOREL_VFD_CALL
#endif

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) vantorel::sgvfd::serviceThread.StopAndWait();
  return TRUE;
}

unsigned char SG_VFD_EXPORT_CALL iMONVFD_Init(int type, int reserved) {
  const auto stamp = Stamp();
  try {
    return Library().Init(stamp, type, reserved) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

unsigned char SG_VFD_EXPORT_CALL iMONVFD_IsInited() {
  const auto stamp = Stamp();
  try {
    return Library().IsInited(stamp) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

unsigned char SG_VFD_EXPORT_CALL iMONVFD_SetText(const char* upper, const char* lower) {
  const auto stamp = Stamp();
  try {
    return Library().SetText(stamp, upper, lower) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void SG_VFD_EXPORT_CALL iMONVFD_Uninit() {
  const auto stamp = Stamp();
  try {
    Library().Uninit(stamp);
  } catch (...) {
  }
}

}  // extern "C"

#if !defined(SG_VFD_STDCALL)
// The exports match the signatures the program calls through.
static_assert(std::is_same_v<decltype(&iMONVFD_Init), TVfdInit>);
static_assert(std::is_same_v<decltype(&iMONVFD_IsInited), TVfdIsInited>);
static_assert(std::is_same_v<decltype(&iMONVFD_SetText), TVfdSetText>);
static_assert(std::is_same_v<decltype(&iMONVFD_Uninit), TVfdUninit>);
#endif
