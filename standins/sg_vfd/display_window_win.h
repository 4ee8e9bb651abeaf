// The window that stands for the VFD: two rows of sixteen glowing character cells.
// It belongs to a thread of its own, started with the first open of the display;
// callers on any thread hand it a new image, and that thread repaints.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "standins/sg_vfd/handles_win.h"
#include "standins/sg_vfd/stand_in_core.h"

namespace vantorel::sgvfd {

constexpr wchar_t kDisplayWindowTitle[] = L"SG_VFD stand-in display";

class TDisplayWindow {
 public:
  TDisplayWindow() = default;
  TDisplayWindow(const TDisplayWindow&) = delete;
  TDisplayWindow& operator=(const TDisplayWindow&) = delete;

  // Off: no window and no thread, whatever happens to the display.
  void Enable(bool enabled);
  // Any thread. The first open image starts the window's thread and waits until the
  // window exists; later images are handed over and painted by that thread.
  void Show(const TDisplayImage& image);

 private:
  static DWORD WINAPI ThreadEntry(LPVOID parameter);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void StartThread();
  void RunThread();
  HWND CreateDisplayWindow();
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc);
  TDisplayImage CurrentImage() const;
  std::uint64_t CurrentOpens() const;

  mutable std::mutex lock_;  // guards everything below but window_
  TDisplayImage image_;
  std::uint64_t opens_ = 0;  // how often the display went from closed to open
  bool enabled_ = true;
  bool started_ = false;
  THandle thread_;
  THandle created_;  // set by the thread once the window exists (or cannot)
  std::atomic<HWND> window_{nullptr};
  // Window thread only: the count of opens it last showed the window for.
  std::uint64_t shownOpens_ = 0;
  TGdiObject font_;
};

}  // namespace vantorel::sgvfd
