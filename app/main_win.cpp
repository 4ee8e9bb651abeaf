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

int Run() {
  // First of all: no DLL is looked for in the working folder from here on.
  KeepWorkingFolderOutOfDllSearch();
  // Then: a second start only brings the first one up, and ends
  // before it loads the display library, polls, or makes a window or the worker.
  const TSingleInstance instance;
  if (!instance.First()) {
    BringUpFirstInstance(kFirstInstanceWaitMs);
    return kExitCode;
  }
  // The display library, bound as a static import would be, but only by full path
  // (never from the working folder), and without stopping the program when it is
  // missing or cannot load.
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
      mainForm->EndWorker();
      return kExitCode;
    }
    Application.ShowMainForm = false;
  } catch (const std::exception& error) {
    Application.ShowException(WidenAnsi(error.what()));
    mainForm->EndWorker();
    return kExitCode;
  } catch (...) {
    Application.ShowException(L"");
    mainForm->EndWorker();
    return kExitCode;
  }
  Application.Run();
  mainForm->EndWorker();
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
