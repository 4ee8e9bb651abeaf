#include "tests/app/in_process_fixture_win.h"

#include <shellapi.h>

#include <utility>

#include "core/shared_state.h"
#include "core/status_win.h"
#include "settings/settings.h"
#include "tests/support/program_test_constants.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library.h"

namespace vantorel::test {

namespace {
constexpr wchar_t kServerWindowClass[] = L"TbannavStandInServer";

unsigned char SilentInit(int, int) { return 1; }
unsigned char SilentIsInited() { return 1; }
unsigned char SilentSetText(const char*, const char*) { return 1; }
void SilentUninit() {}
BOOL WINAPI AcceptingNotifyIcon(DWORD, PNOTIFYICONDATAW) { return TRUE; }
}  // namespace

// --- Messages and time ---------------------------------------------------------------

void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    if (Application.IsFormMessage(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs, DWORD wakeMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() >= end) return false;
    PumpMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, wakeMs, QS_ALLINPUT);
  }
  return true;
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Milliseconds(LONGLONG from, LONGLONG to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

HWND OwnWindowOfClass(const wchar_t* className) {
  for (HWND window : TopLevelWindows(GetCurrentProcessId())) {
    if (ClassNameOf(window) == className) return window;
  }
  return nullptr;
}

HWND VisibleOwnWindow(const wchar_t* className) {
  for (HWND window : TopLevelWindows(GetCurrentProcessId())) {
    if (ClassNameOf(window) == className && IsWindowVisible(window)) return window;
  }
  return nullptr;
}

// --- The user, from another thread ---------------------------------------------------

TStepThread::TStepThread(std::function<void()> step)
    : step_(std::move(step)), thread_([this] {
        while (!stop_) {
          step_();
          Sleep(1);
        }
      }) {}

TStepThread::~TStepThread() {
  stop_ = true;
  thread_.join();
}

// --- The stand-in --------------------------------------------------------------------

void StartStandInServer(TChildProcess& server) {
  TProcessOptions options;
  options.program = BinFolder() + L"tbannav.exe";
  ASSERT_TRUE(server.Start(options));
  ASSERT_NE(WaitForWindow(server.Id(), kServerWindowClass, kServerStartTimeoutMs), nullptr);
}

// --- Before and after a case ---------------------------------------------------------

void ResetProgramState() {
  Application = TApplication();
  Application.Initialize();
  SharedState.Reset();
  StatusMailbox().Reopen();
}

void LetTheWorkerEnd() {
  if (auto worker = SharedState.WorkThread.lock()) {
    SharedState.ShowSplash = false;
    worker->Terminate();
    worker->Resume();
    worker->WaitFor(kWorkerEndTimeoutMs);
  }
}

void DrainQuitMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

void ReleaseDisplay() {
  WaitUntil([] { return !VfdLibrary.TakeDownRunning(); }, kWorkerEndTimeoutMs);
  VfdLibrary.Bind({});
}

void RemoveSettingsFile() {
  const std::wstring path = SettingsPath();
  DeleteFileW(path.c_str());
  RemoveDirectoryW(path.c_str());
}

// --- Fixture -------------------------------------------------------------------------

void InProcessWindowsTest::ResetProgram() {
  ResetProgramState();
  TForm1::Seams.StartWorker = [](TWorkerStart) { return TWorkThread::Create(true); };
}

void InProcessWindowsTest::CreateWindows() {
  form_ = std::make_unique<TForm1>();
  Form1 = form_.get();
  ASSERT_TRUE(form_->Create());
  about_ = std::make_unique<TForm3>();
  Form3 = about_.get();
  ASSERT_TRUE(about_->Create(form_->Handle()));
}

void InProcessWindowsTest::StartBesideServer(TTbannavCase& standIn, TChildProcess& server) {
  ResetProgram();
  VfdLibrary.Bind({&SilentInit, &SilentIsInited, &SilentSetText, &SilentUninit});
  TTrayIcon::Seams.ShellNotifyIcon = &AcceptingNotifyIcon;
  standIn.ApplyToThisProcess();
  RemoveSettingsFile();
  ASSERT_NO_FATAL_FAILURE(StartStandInServer(server));
  ASSERT_NO_FATAL_FAILURE(CreateWindows());
  ASSERT_TRUE(SharedState.Connected);
}

void InProcessWindowsTest::CloseWindows() {
  LetTheWorkerEnd();
  Form3 = nullptr;
  about_.reset();
  Form1 = nullptr;
  form_.reset();
  DrainQuitMessages();
}

void InProcessWindowsTest::TearDown() {
  CloseWindows();
  ReleaseDisplay();
  RemoveSettingsFile();
}

void TrayMouse(InProcessWindowsTest& t, UINT mouseMessage) {
  if (t.Main().TrayIcon1.Version() == NOTIFYICON_VERSION_4) {
    SendMessageW(t.TrayWindow(), kTrayCallbackMessage, 0, MAKELPARAM(mouseMessage, kTrayIconId));
  } else {
    SendMessageW(t.TrayWindow(), kTrayCallbackMessage, kTrayIconId, mouseMessage);
  }
}

}  // namespace vantorel::test
