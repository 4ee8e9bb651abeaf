#include "core/display_mirror_win.h"

#include <atomic>
#include <utility>

namespace vantorel {
namespace {

TDisplayMirror mirror;
std::atomic<HWND> mirrorWindow{nullptr};

void Notify(bool needed) {
  if (!needed) return;
  HWND window = mirrorWindow.load();
  if (!window || !PostMessageW(window, kDisplayMirrorMessage, 0, 0)) mirror.NotifyFailed();
}

}  // namespace

void PostDisplayMirror(std::string line1, std::string line2, std::string reason) {
  Notify(mirror.Post({std::move(line1), std::move(line2), std::move(reason)}));
}

void SetDisplayMirrorWindow(HWND window) { mirrorWindow = window; }

void CloseDisplayMirror() { Notify(mirror.Close()); }

void ReopenDisplayMirror() { mirror.Reopen(); }

TDisplayMirror& DisplayMirror() { return mirror; }

}  // namespace vantorel
