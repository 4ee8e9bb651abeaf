// Provisional: an empty About window until the credits come with their own change.
#include "about/Unit3.h"

namespace vantorel {

TForm3* Form3 = nullptr;

namespace {
constexpr int kClientWidth = 463;
constexpr int kClientHeight = 197;
}  // namespace

bool TForm3::Create(HWND owner) {
  const TFormDesign design{L"TForm3", L"About Vantorel", kClientWidth, kClientHeight,
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                           WS_EX_DLGMODALFRAME, true, nullptr};
  return CreateForm(design, owner);
}

}  // namespace vantorel
