#include "core/display_mirror_win.h"

#include <utility>

#include "core/hand_over_win.h"

namespace vantorel {
namespace {

TDisplayMirror mirror;
THandOverWindow mirrorWindow{kDisplayMirrorMessage};

}  // namespace

void PostDisplayMirror(std::string line1, std::string line2, std::string reason) {
  mirrorWindow.Tell(mirror.Post({std::move(line1), std::move(line2), std::move(reason)}), mirror);
}

void SetDisplayMirrorWindow(HWND window) { mirrorWindow.Set(window); }

void CloseDisplayMirror() { mirrorWindow.Tell(mirror.Close(), mirror); }

void ReopenDisplayMirror() { mirror.Reopen(); }

TDisplayMirror& DisplayMirror() { return mirror; }

}  // namespace vantorel
