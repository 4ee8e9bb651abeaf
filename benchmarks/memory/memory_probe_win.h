// What the memory benchmark and its probe programs share: the probes' windows, the
// message that asks one for its next piece, and the pieces in the order it takes them:
// the program's pieces (memory_probe.exe) and its libraries (memory_libraries.exe).
#pragma once

#include <windows.h>

#include <iterator>

namespace vantorel::memory {

constexpr wchar_t kProbeWindowClass[] = L"VantorelMemoryProbe";
constexpr wchar_t kLibrariesWindowClass[] = L"VantorelMemoryLibraries";
// Sent with the piece's number in wParam; the answer is 1 once the piece is in place.
constexpr UINT kAddPieceMessage = WM_APP + 10;

// The pieces that Vantorel holds beside a bare window, each made as the program
// makes it. Step 0 is the probe as it starts: a hidden window with a 2-second timer,
// with the program's libraries loaded (the same imports and manifest) but nothing
// made with them.
enum TPiece : int {
  kDdePiece = 1,         // the DDE instance, the item table, a pass every 2 s
  kCommonControlsPiece,  // comctl32 initialised, a status bar, an edit with an up-down
  kIconsPiece,           // the program's icon in both sizes, the image list, its icon
  kTrayIconPiece,        // the tray icon with its window and menu
  kPicturesPiece,        // the About window's two JPEG pictures, decoded
  kWorkerPiece,          // a thread like the display worker, sleeping in 50 ms steps
  kPieceCount
};

inline const char* PieceName(int piece) {
  switch (piece) {
    case 0:
      return "the program's libraries loaded, nothing made";
    case kDdePiece:
      return "+ DDEML: instance, item table, a pass every 2 s";
    case kCommonControlsPiece:
      return "+ common controls: status bar, edit, up-down";
    case kIconsPiece:
      return "+ icons and the image list";
    case kTrayIconPiece:
      return "+ the tray icon (window, menu)";
    case kPicturesPiece:
      return "+ the About window's two JPEG pictures";
    case kWorkerPiece:
      return "+ a worker thread (its stack), 50 ms sleeps";
    default:
      return "?";
  }
}

// The libraries that the program imports beyond a bare window program's (kernel32,
// msvcrt, user32), in the order memory_libraries.exe loads them, one a piece; the
// probe carries the program's manifest from the start (Common Controls 6).
constexpr const wchar_t* kProgramLibraries[] = {L"gdi32.dll",   L"advapi32.dll", L"comctl32.dll",
                                                L"shell32.dll", L"ole32.dll",    L"oleaut32.dll"};
constexpr int kProgramLibraryCount = static_cast<int>(std::size(kProgramLibraries));

}  // namespace vantorel::memory
