// The main window's frame and messages. Provisional: the controls and the tray icon
// come with the main window's own change.
#include "app/win/Unit1.h"

#include "app/shared_state.h"
#include "app/win/status_win.h"

namespace vantorel {

TForm1* Form1 = nullptr;

namespace {

constexpr int kClientWidth = 400;
constexpr int kClientHeight = 311;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

TForm1::TForm1() = default;

TForm1::~TForm1() { SetStatusTextWindow(nullptr); }

bool TForm1::Create() {
  const TFormDesign design{L"TForm1",     L"Vantorel 1.0", kClientWidth, kClientHeight,
                           kFormStyle,    0,               false,        nullptr};
  return CreateForm(design, nullptr);
}

void TForm1::SetCheckBoxChecked(int box, bool checked) {
  if (box < 1 || box > kDisplayItemCount) return;
  if (checked_[box - 1] == checked) return;
  checked_[box - 1] = checked;
  for (int i = 0; i < kDisplayItemCount; ++i) SharedState.DisplayItem[i] = checked_[i];
}

bool TForm1::CheckBoxChecked(int box) const {
  return box >= 1 && box <= kDisplayItemCount && checked_[box - 1];
}

void TForm1::SetUpDownPosition(std::int16_t) {}

void TForm1::ApplyPendingStatusTexts() { StatusMailbox().Take(); }

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      Timer1.Attach(Handle());
      Timer1.SetEnabled(true);
      SetStatusTextWindow(Handle());
      for (bool& box : checked_) box = true;
      return 0;
    case WM_TIMER:
      if (wParam == Timer1.Id()) Timer1Timer();
      return 0;
    case kStatusTextMessage:
      ApplyPendingStatusTexts();
      return 0;
    case WM_QUERYENDSESSION:
      // Windows is ending the session: the close request runs, and the answer is yes.
      if (!closing_) {
        closing_ = true;
        FormCloseQuery();
      }
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) Application.Terminate();
      return 0;
    default:
      return TForm::HandleMessage(message, wParam, lParam);
  }
}

}  // namespace vantorel
