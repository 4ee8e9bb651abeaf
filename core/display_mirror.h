// Hands the lines that the display shows, and why it cannot show them when it cannot,
// from the display worker to the on-screen display window. The worker posts after
// every write; the window takes the latest on its own thread. The latest stays for a
// window that opens later. Closed (while the display is taken down) it hands over
// nothing more and holds blank lines, as the blanked display shows.
#pragma once

#include <string>

#include "core/hand_over.h"

namespace vantorel {

struct TMirroredDisplay {
  std::string Line1;  // Windows-1252 bytes, as written to the display
  std::string Line2;
  // Why the display cannot be written, in the status bar's words; empty when it can.
  std::string Reason;

  bool operator==(const TMirroredDisplay& other) const {
    return Line1 == other.Line1 && Line2 == other.Line2 && Reason == other.Reason;
  }
};

class TDisplayMirror {
 public:
  // True when the window needs telling: the first post since the last Take.
  bool Post(TMirroredDisplay shown);
  // The window could not be told: the next Post tries again.
  void NotifyFailed() { handOver_.NotifyFailed(); }
  // The latest lines; they stay until replaced.
  TMirroredDisplay Take();
  // True when the window needs telling of the blank lines.
  bool Close();
  void Reopen() { handOver_.Reopen(); }

 private:
  THandOver<TMirroredDisplay> handOver_;
};

}  // namespace vantorel
