// The display worker's body: opens the display, scrolls the splash (the first worker
// of the run only), then repeats passes until it is asked to stop. What a pass shows
// and how long it waits come from the rotation and the screen wait; this file only
// calls the library, sleeps and posts texts.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/display_mirror_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "core/web_addresses.h"
#include "vfd/Unit2.h"
#include "vfd/mirror_lines.h"
#include "vfd/pacer.h"
#include "vfd/pass_status.h"
#include "vfd/rotation.h"
#include "vfd/screen_wait.h"
#include "vfd/splash.h"
#include "vfd/vfd_library.h"

namespace vantorel {
namespace {

constexpr long long kMicrosecondsPerSecond = 1000000;

// The worker's clock: the performance counter, fine enough for 50 ms steps where the
// system's tick (and so GetTickCount) moves only every 15.6 ms.
std::chrono::microseconds MonotonicNow() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  const long long perSecond = frequency.QuadPart;
  return std::chrono::microseconds(counter.QuadPart / perSecond * kMicrosecondsPerSecond +
                                   counter.QuadPart % perSecond * kMicrosecondsPerSecond /
                                       perSecond);
}

void SleepMs(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

// The tick by which the poll dates the values it stores (GetTickCount64, which the
// 32-bit program supplies itself where Windows lacks it).
std::uint64_t ValuesNowMs() { return GetTickCount64(); }

// A stop request ends the splash early: its 48 steps take 1.4 s and more, while the
// end of the program waits for the worker only so long, and no longer writes anyway.
void ShowSplash(const TWorkThread& worker) {
  const std::vector<TScreenLines> steps =
      SplashSteps(kSplashLine1, MakeSplashLine2(kAuthorHomePage));
  TStepPacer pacer(&MonotonicNow, &SleepMs, kSplashSleepMs);
  for (const TScreenLines& step : steps) {
    if (worker.Terminated()) return;
    VfdLibrary.SetText(step.Line1, step.Line2);  // a failed step is not retried
    PostDisplayMirror(step.Line1, step.Line2, std::string());
    pacer.SleepToNextStep();
  }
}

// Opens the display when it is not open; true when it can be written.
bool OpenDisplay() { return VfdLibrary.IsInited() || VfdLibrary.Init(); }

}  // namespace

std::shared_ptr<TWorkThread> TWorkThread::Create(bool createSuspended, TWorkerStart start) {
  auto worker = std::make_shared<TWorkThread>();
  worker->start_ = start;
  if (!worker->StartThread(createSuspended, kWorkerStackReserveBytes)) return nullptr;
  return worker;
}

void TWorkThread::Execute() {
  // The object goes away by itself when this returns (the thread holds the only
  // strong reference), so nothing here outlives the body.
  if (!VfdLibrary.Init()) {
    PostStatusText(kDisplayStatusPanel, kCannotWriteToVfd);
  } else if (start_ == TWorkerStart::First && SharedState.ShowSplash.load()) {
    ShowSplash(*this);
  }
  // Shown until a pass writes; the window shows it too, with the reason when it failed.
  const bool preparing = VfdLibrary.SetText(kPreparingText, std::string());
  PostDisplayMirror(kPreparingText, std::string(), preparing ? std::string() : kCannotWriteToVfd);

  TDisplayRotation rotation;
  do {
    RunPass(rotation);
  } while (!Terminated());
}

void TWorkThread::RunPass(TDisplayRotation& rotation) {
  rotation.PrepareTexts(SharedState, ValuesNowMs());
  bool vfdUsable = OpenDisplay();
  rotation.FinishTexts(vfdUsable, SharedState, ValuesNowMs());
  if (vfdUsable && !VfdLibrary.SetText(rotation.Lines().Line1, rotation.Lines().Line2)) {
    // Closed here, opened again by the next pass.
    VfdLibrary.Uninit();
    vfdUsable = false;
  }

  // One verdict on the link for the text, the status texts and the alarm report, so
  // that the tray icon tells what the status bar does.
  const bool contact = rotation.Contact();
  const TStatusTexts status = PassStatusTexts(vfdUsable, contact);
  PostAlarmReport(PassAlarmReport(contact, rotation));
  PostStatusText(kDisplayStatusPanel, status.Panel1);
  PostStatusText(kLinkStatusPanel, status.Panel0);
  const TScreenLines shown = MirroredLines(rotation.Lines(), vfdUsable, contact);
  PostDisplayMirror(shown.Line1, shown.Line2, status.Panel1);

  // A screen that stops being true (an alarm, the link lost or back, a value that
  // ages) ends the wait within a step, whatever the delay; only a written one counts.
  const auto outdated = [&rotation, vfdUsable] {
    return vfdUsable && rotation.Outdated(SharedState, ValuesNowMs());
  };
  const auto stopRequested = [this] { return Terminated(); };
  RunWait(vfdUsable, contact, SharedState, &MonotonicNow, &SleepMs, stopRequested, outdated);
}

}  // namespace vantorel
