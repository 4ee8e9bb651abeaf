// Shows the About window modally over a stand-in of the main window, for a screenshot.
// Once the window is painted it writes the window's screen rectangle ("left top right
// bottom") to the file given as the first argument; it closes the window after the
// number of seconds given as the second (default 10).
//   about_showcase.exe <rectangle file> [seconds]
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "about/Unit3.h"

namespace vantorel {
namespace {

constexpr UINT kTickMs = 250;
constexpr int kDefaultSeconds = 10;
constexpr int kTicksPerSecond = 4;

std::wstring rectangleFile;
int ticksLeft = kDefaultSeconds * kTicksPerSecond;
bool reported = false;

void ReportRectangle(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  FILE* file = _wfopen(rectangleFile.c_str(), L"w");
  if (!file) return;
  std::fprintf(file, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
  std::fclose(file);
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (!Form3) return;
  if (!reported) {
    RedrawWindow(Form3->Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ReportRectangle(Form3->Handle());
    reported = true;
  }
  if (--ticksLeft <= 0) Form3->Close();
}

}  // namespace
}  // namespace vantorel

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace vantorel;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count < 2) return 2;
  rectangleFile = arguments[1];
  if (count > 2)
    ticksLeft = static_cast<int>(std::wcstol(arguments[2], nullptr, 10)) * kTicksPerSecond;
  LocalFree(arguments);

  Application.Initialize();
  TForm owner;
  const TFormDesign ownerDesign{L"TShowcaseOwner",
                                L"Vantorel 1.0",
                                400,
                                311,
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                0,
                                false,
                                nullptr};
  if (!owner.CreateForm(ownerDesign, nullptr)) return 1;
  owner.Show();
  TForm3 about;
  if (!about.Create(owner.Handle())) return 1;
  Form3 = &about;
  const UINT_PTR timer = SetTimer(nullptr, 0, kTickMs, &Tick);
  about.ShowModal();
  KillTimer(nullptr, timer);
  Form3 = nullptr;
  return 0;
}
