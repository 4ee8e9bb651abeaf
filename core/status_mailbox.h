// Hands the display worker's status-bar texts to the user-interface thread. The
// worker posts; the window takes the pending texts on its own thread. Once closed
// (at shutdown) nothing more is handed over, also a text posted just before.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel {

constexpr int kStatusPanelCount = 2;
constexpr int kLinkStatusPanel = 0;
constexpr int kDisplayStatusPanel = 1;

class TStatusMailbox {
 public:
  using TPending = std::array<std::optional<std::string>, kStatusPanelCount>;

  // True when the window needs telling: the first text since the last Take.
  bool Post(int panel, std::string text);
  // The window could not be told: the next Post tries again.
  void NotifyFailed();
  // The texts posted since the last Take, the latest per panel.
  TPending Take();
  void Close();
  void Reopen();
  bool Closed() const;

 private:
  mutable std::mutex lock_;
  TPending pending_;
  bool notified_ = false;
  bool closed_ = false;
};

}  // namespace vantorel
