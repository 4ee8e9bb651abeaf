// memory_probe.exe: a bare window program that takes on the pieces Vantorel holds, one
// at a time as the memory benchmark asks (memory_probe_win.h), each made with the
// program's own code where it has some, so that the benchmark can measure what each
// adds. It imports the program's libraries and carries its manifest and icon. Ends on
// WM_CLOSE.
#include <windows.h>

#include <commctrl.h>

#include <array>
#include <memory>

#include "about/about_resources.h"
#include "about/picture_win.h"
#include "benchmarks/memory/memory_probe_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "vcl/forms_win.h"
#include "vcl/thread_win.h"
#include "vcl/tray_win.h"
#include "vfd/Unit2.h"

namespace vantorel::memory {
namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 2000;  // the poll timer's period
constexpr WORD kIconResource = 1;
constexpr DWORD kWorkerStepMs = 50;
constexpr UINT kMenuCloseId = 1;
constexpr int kUpDownMin = 1;
constexpr int kUpDownMax = 50;
constexpr int kUpDownPosition = 10;
constexpr int kStatusPanelRight = 200;
constexpr int kToRightEdge = -1;
constexpr int kEditWidth = 40;
constexpr int kEditHeight = 21;

// Sleeps in the display worker's steps, on a stack reserved as the worker's, until it
// is asked to stop.
class TSleeper : public TThread {
 public:
  static std::shared_ptr<TSleeper> Create() {
    auto sleeper = std::make_shared<TSleeper>();
    if (!sleeper->StartThread(false, kWorkerStackReserveBytes)) return nullptr;
    return sleeper;
  }

 protected:
  void Execute() override {
    while (!Terminated()) Sleep(kWorkerStepMs);
  }
};

// What the probe has taken on so far.
struct TPieces {
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  std::unique_ptr<TDdeInstance> dde;
  HICON largeIcon = nullptr;  // shared resource icons: the system frees them
  HICON smallIcon = nullptr;
  TImageList images;
  TPopupMenu menu;
  TTrayIcon tray;
  std::array<TBitmap, 2> pictures;
  std::shared_ptr<TSleeper> worker;
};

TPieces* pieces = nullptr;

void AddCommonControls(HWND window, HINSTANCE instance) {
  Application.Initialize();  // InitCommonControlsEx with the program's classes
  HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0,
                             0, 0, window, nullptr, instance, nullptr);
  int parts[] = {kStatusPanelRight, kToRightEdge};
  SendMessageW(bar, SB_SETPARTS, std::size(parts), reinterpret_cast<LPARAM>(parts));
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"10", WS_CHILD | WS_VISIBLE | ES_NUMBER,
                              0, 0, kEditWidth, kEditHeight, window, nullptr, instance, nullptr);
  HWND upDown =
      CreateWindowExW(0, UPDOWN_CLASSW, L"",
                      WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0,
                      0, 0, 0, window, nullptr, instance, nullptr);
  SendMessageW(upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  SendMessageW(upDown, UDM_SETRANGE32, kUpDownMin, kUpDownMax);
  SendMessageW(upDown, UDM_SETPOS32, 0, kUpDownPosition);
}

void AddIcons(TPieces& held) {
  // As a form's window class and the tray's image list take them.
  held.largeIcon = LoadIconW(held.instance, MAKEINTRESOURCEW(kIconResource));
  held.smallIcon = static_cast<HICON>(LoadImageW(held.instance, MAKEINTRESOURCEW(kIconResource),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  const int width = GetSystemMetrics(SM_CXSMICON);
  const int height = GetSystemMetrics(SM_CYSMICON);
  held.images.Create(width, height);
  const TIcon picture(static_cast<HICON>(
      LoadImageW(held.instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, width, height, 0)));
  held.images.AddIcon(picture.Get());
}

bool AddPiece(TPieces& held, int piece) {
  switch (piece) {
    case kDdePiece:
      held.dde = std::make_unique<TDdeInstance>();
      BuildItemTable();
      PollTBalancer();
      return held.dde->Valid();
    case kCommonControlsPiece:
      AddCommonControls(held.window, held.instance);
      return true;
    case kIconsPiece:
      AddIcons(held);
      return held.images.Count() > 0;
    case kTrayIconPiece:
      held.menu.AddItem(kMenuCloseId, L"&Close", [] {});
      return held.tray.Show(L"memory probe", held.images.GetIcon(0), &held.menu, [] {});
    case kPicturesPiece:
      held.pictures[0] = LoadJpegResource(held.instance, IDR_ABOUT_CONTROLLER_BOARD);
      held.pictures[1] = LoadJpegResource(held.instance, IDR_ABOUT_PRODUCT_BOX);
      return held.pictures[0] && held.pictures[1];
    case kWorkerPiece:
      held.worker = TSleeper::Create();
      return held.worker != nullptr;
    default:
      return false;
  }
}

void TakeAllDown(TPieces& held) {
  if (held.worker) {
    held.worker->Terminate();
    held.worker->WaitFor(INFINITE);
  }
  held.tray.Hide();
  if (held.dde) CloseTBalancerLink();
  held.dde.reset();
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kAddPieceMessage:
      return pieces != nullptr && AddPiece(*pieces, static_cast<int>(wParam)) ? 1 : 0;
    case WM_TIMER:
      // The poll timer's pass, once DDE is among the pieces.
      if (pieces != nullptr && pieces->dde) PollTBalancer();
      return 0;
    case WM_DESTROY:
      if (pieces != nullptr) TakeAllDown(*pieces);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

int Run(HINSTANCE instance) {
  TPieces held;
  held.instance = instance;
  pieces = &held;
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kProbeWindowClass;
  if (!RegisterClassW(&windowClass)) return 1;
  held.window = CreateWindowExW(0, kProbeWindowClass, L"memory probe", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance, nullptr);
  if (!held.window) return 1;
  SetTimer(held.window, kTimerId, kTimerMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  pieces = nullptr;
  return 0;
}

}  // namespace
}  // namespace vantorel::memory

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return vantorel::memory::Run(instance);
}
