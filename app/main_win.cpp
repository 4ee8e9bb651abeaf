// The process entry: start-up in its fixed order, the message loop, and exit code 0
// on every path.
#include <windows.h>

#include <exception>
#include <memory>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/single_instance_win.h"
#include "core/shared_state.h"
#include "tbalancer/poll.h"
#include "vcl/forms_win.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library_win.h"

namespace vantorel {
namespace {

constexpr int kExitCode = 0;
// After the loop: how long the worker, already asked to stop, may take to end.
constexpr DWORD kWorkerEndWaitMs = 2000;
constexpr wchar_t kCannotCreateMainWindow[] = L"Cannot create the main window.";
constexpr wchar_t kCannotCreateAboutWindow[] = L"Cannot create the About window.";

void WaitForWorker() {
  std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
  if (!worker) return;
  worker->Terminate();
  if (!worker->WaitFor(kWorkerEndWaitMs)) {
    // A worker stuck in the display library must not see the shared state go away.
    TerminateProcess(GetCurrentProcess(), kExitCode);
  }
}

int Run() {
  // Before anything else: a second start only brings the first one up, and ends
  // before it loads the display library, polls, or makes a window or the worker.
  const TSingleInstance instance;
  if (!instance.First()) {
    BringUpFirstInstance(kFirstInstanceWaitMs);
    return kExitCode;
  }
  // The display library, bound as a static import would be, but only from the
  // program's folder or the system folder, and without stopping the program when it
  // is missing.
  TVfdModule vfdModule;
  VfdLibrary.Bind(vfdModule.Functions());
  // The DDE instance exists before the main window, for every poll pass.
  TDdeInstance ddeInstance;

  Application.Initialize();
  auto mainForm = std::make_unique<TForm1>();
  Form1 = mainForm.get();
  auto aboutForm = std::make_unique<TForm3>();
  try {
    if (!mainForm->Create()) {
      Application.ShowException(kCannotCreateMainWindow);
      return kExitCode;
    }
    Form3 = aboutForm.get();
    if (!aboutForm->Create(mainForm->Handle())) {
      Application.ShowException(kCannotCreateAboutWindow);
      WaitForWorker();
      return kExitCode;
    }
    Application.ShowMainForm = false;
  } catch (const std::exception& error) {
    Application.ShowException(WidenAnsi(error.what()));
    WaitForWorker();
    return kExitCode;
  } catch (...) {
    Application.ShowException(L"");
    WaitForWorker();
    return kExitCode;
  }
  Application.Run();
  WaitForWorker();
  Form3 = nullptr;
  aboutForm.reset();
  Form1 = nullptr;
  mainForm.reset();
  return kExitCode;
}

}  // namespace
}  // namespace vantorel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    vantorel::Run();
  } catch (...) {
    // Nothing is left to show; the exit code stays 0.
  }
  return vantorel::kExitCode;
}
