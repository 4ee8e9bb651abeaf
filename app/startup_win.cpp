// The start-up, top to bottom in the order its steps run: the process (RunProgram),
// its windows (RunWindows), the main window's creation message (TForm1::OnCreate,
// which runs inside CreateWindowEx) and its creation handler (TForm1::FormCreate,
// once the window exists). Each step's work stays with what it is about; this file
// calls the steps in order.
#include "app/startup_win.h"

#include <windows.h>

#include <exception>
#include <memory>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/dll_search_win.h"
#include "app/single_instance_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "settings/settings.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "vcl/forms_win.h"
#include "vcl/wide_text_win.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library_win.h"

namespace vantorel {
namespace {

constexpr wchar_t kCannotCreateMainWindow[] = L"Cannot create the main window.";
constexpr wchar_t kCannotCreateAboutWindow[] = L"Cannot create the About window.";
constexpr wchar_t kCannotCreateThread[] = L"Error! Cannot create thread.";

// The program's two forms; at the end of a run they go with the process (EndProcess).
struct TForms {
  std::unique_ptr<TForm1> main;
  std::unique_ptr<TForm3> about;
};

bool RunWindows(TForms& forms);
[[noreturn]] void EndProcess();

}  // namespace

// --- 1. The process ------------------------------------------------------------------

int RunProgram() {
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
  TForms forms;
  bool ran = false;
  {
    // The DDE instance exists before the main window, for every poll pass.
    TDdeInstance ddeInstance;
    ran = RunWindows(forms);
    // The tray icon is gone and the worker has ended (or the process with it): a start
    // from here on is the session's first, whatever of the windows is still there.
    // Nothing that might block comes before this; should the rest hang, a later start
    // still works.
    instance.Release();
  }
  if (ran) EndProcess();
  return kExitCode;
}

// --- 2. The windows ------------------------------------------------------------------

namespace {

// When the windows could not all be made: About first, as it is owned by the main window.
void DestroyForms(TForms& forms) {
  Form3 = nullptr;
  forms.about.reset();
  Form1 = nullptr;
  forms.main.reset();
}

// The windows, the tray icon and the worker, from their creation to the end of the
// message loop: then the tray icon is gone and the worker has ended (or the process
// with it). False when the windows could not be made; they are gone then.
bool RunWindows(TForms& forms) {
  Application.Initialize();
  forms.main = std::make_unique<TForm1>();
  TForm1* mainForm = forms.main.get();
  Form1 = mainForm;
  forms.about = std::make_unique<TForm3>();
  TForm3* aboutForm = forms.about.get();
  try {
    // Steps 3 and 4.
    if (!mainForm->Create()) {
      Application.ShowException(kCannotCreateMainWindow);
      DestroyForms(forms);
      return false;
    }
    Form3 = aboutForm;
    if (!aboutForm->Create(mainForm->Handle())) {
      Application.ShowException(kCannotCreateAboutWindow);
      mainForm->EndWorker();
      DestroyForms(forms);
      return false;
    }
    Application.ShowMainForm = false;
  } catch (const std::exception& error) {
    Application.ShowException(WidenAnsi(error.what()));
    mainForm->EndWorker();
    DestroyForms(forms);
    return false;
  } catch (...) {
    Application.ShowException(L"");
    mainForm->EndWorker();
    DestroyForms(forms);
    return false;
  }
  Application.Run();
  mainForm->EndWorker();
  return true;
}

// Ends the process with its windows still there: Windows frees the windows of a thread
// that ends. Destroying the forms first would hide each one on the screen, and under
// Wine without a window manager each hide waits 2 s for one: a close with the main or
// the display window shown ended 2 s after one with both hidden. Nothing of the forms'
// own ends is wanted by now: the settings are saved, the link closed, the display
// taken down, the icon deleted, the worker ended.
void EndProcess() { ExitProcess(static_cast<UINT>(kExitCode)); }

}  // namespace

// --- 3. The main window's creation message -------------------------------------------

bool TForm1::OnCreate() {
  if (!CreateControls()) return false;
  SetUpTrayIcon();
  AcceptBringUp(Handle());
  Timer1.Attach(Handle());
  Timer1.SetEnabled(true);
  ReturnTimer.Attach(Handle());
  SetStatusTextWindow(Handle());
  AttachLibraryWatch();
  // No window, menu or box opens inside a DDE exchange: what is asked for there
  // runs from this window's messages once the exchange has returned.
  Deferral.Attach(Handle(), kRunDeferredMessage);
  Deferral.SetBusy(&DdeExchangeRunning);
  SetDdeExchangeEndedHandler([] { Deferral.CallEnded(); });
  FilterInputDuringDdeCalls();
  return true;
}

// --- 4. The main window's creation handler -------------------------------------------

void TForm1::FormCreate() {
  // The item table and the settings, as one step: afterwards DisplayItem mirrors
  // the twenty boxes whether or not loading changed any of them.
  BuildItemTable();
  LoadSettings(*this);
  CheckBox1Click();

  // On since the window's creation (WM_CREATE): switched on again, it keeps its period.
  Timer1.SetEnabled(true);

  // The first pass, so that the worker starts with its results.
  PollTBalancer();

  std::shared_ptr<TWorkThread> worker = Seams.StartWorker(TWorkerStart::First);
  SharedState.WorkThread = worker;
  if (!worker) {
    MessageBoxW(Handle(), kCannotCreateThread, L"Vantorel", MB_OK);
    Application.Terminate();
    return;
  }
  WatchDisplayLibrary(TVfdLibrary::TLook::AfterActivity);
}

}  // namespace vantorel
