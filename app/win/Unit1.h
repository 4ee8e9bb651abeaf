// The main window: where the user picks the display items and the delay; it also
// carries the poll timer, the tray icon and the start-up and shutdown sequences.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/win/vcl_win.h"
#include "settings/settings.h"

namespace vantorel {

class TWorkThread;

// The poll timer's period.
constexpr UINT kPollIntervalMs = 2000;
constexpr UINT kPollTimerId = 1;

class TForm1 : public TForm, public TSettingsControls {
 public:
  TForm1();
  ~TForm1() override;

  // Creates the window with its controls; its last step runs FormCreate.
  bool Create();

  // Handlers.
  void FormCreate() override;
  bool FormCloseQuery();
  void FormClose() {}
  void FormDestroy() {}
  void Close1Click();
  void Timer1Timer();

  // For loading the settings.
  void SetCheckBoxChecked(int box, bool checked) override;
  void SetUpDownPosition(std::int16_t position) override;
  bool CheckBoxChecked(int box) const;

  TTimer Timer1{kPollTimerId, kPollIntervalMs};

  // How start-up makes the worker; a test may put a failing one in its place.
  static std::function<std::shared_ptr<TWorkThread>()> StartWorker;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool CloseQuery() override { return FormCloseQuery(); }

 private:
  void ApplyPendingStatusTexts();
  bool closing_ = false;
  bool checked_[20] = {};
};

// The main window of the process, set before its creation handler runs.
extern TForm1* Form1;

}  // namespace vantorel
