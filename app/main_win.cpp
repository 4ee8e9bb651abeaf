// The process entry: start-up in its fixed order, the message loop, and exit code 0
// on every path.
#include <windows.h>

#include <exception>
#include <memory>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/dll_search_win.h"
#include "app/single_instance_win.h"
#include "tbalancer/poll.h"
#include "vcl/forms_win.h"
#include "vfd/vfd_library_win.h"

namespace vantorel {
namespace {

constexpr int kExitCode = 0;
constexpr wchar_t kCannotCreateMainWindow[] = L"Cannot create the main window.";
constexpr wchar_t kCannotCreateAboutWindow[] = L"Cannot create the About window.";

// The windows, the tray icon and the worker, from their creation to their end.
void RunWindows() {
  Application.Initialize();
  auto mainForm = std::make_unique<TForm1>();
  Form1 = mainForm.get();
  auto aboutForm = std::make_unique<TForm3>();
  try {
    if (!mainForm->Create()) {
      Application.ShowException(kCannotCreateMainWindow);
      return;
    }
    Form3 = aboutForm.get();
    if (!aboutForm->Create(mainForm->Handle())) {
      Application.ShowException(kCannotCreateAboutWindow);
      mainForm->EndWorker();
      return;
    }
    Application.ShowMainForm = false;
  } catch (const std::exception& error) {
    Application.ShowException(WidenAnsi(error.what()));
    mainForm->EndWorker();
    return;
  } catch (...) {
    Application.ShowException(L"");
    mainForm->EndWorker();
    return;
  }
  Application.Run();
  mainForm->EndWorker();
  Form3 = nullptr;
  aboutForm.reset();
  Form1 = nullptr;
  mainForm.reset();
}

int Run() {
  // First of all: no DLL is looked for in the working folder from here on.
  KeepWorkingFolderOutOfDllSearch();
  // Then: a second start only brings the first one up, and ends
  // before it loads the display library, polls, or makes a window or the worker.
  TSingleInstance instance;
  if (!instance.First()) {
    BringUpFirstInstance(kFirstInstanceWaitMs);
    return kExitCode;
  }
  // The display library, bound as a static import would be, but only by full path
  // (never from the working folder), and without stopping the program when it is
  // missing or cannot load. It is never unloaded: the process's end releases it.
  TVfdModule vfdModule;
  VfdLibrary.Bind(vfdModule.Functions());
  // The DDE instance exists before the main window, for every poll pass.
  TDdeInstance ddeInstance;
  RunWindows();
  // The windows and the tray icon are gone and the worker has ended (or the process
  // with it): a start from here on is the session's first. Nothing that might block
  // comes before this; should the rest hang, a later start still works.
  instance.Release();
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
