// The poll of the T-Balancer software over DDE: the process's DDE instance, one poll
// pass, and the close of the link at shutdown. User-interface thread only.
#pragma once

namespace vantorel {

// The process's DDE instance: made before the main window is created and released
// when the program ends.
class TDdeInstance {
 public:
  TDdeInstance();
  TDdeInstance(const TDdeInstance&) = delete;
  TDdeInstance& operator=(const TDdeInstance&) = delete;
  ~TDdeInstance();
  bool Valid() const;
};

// One pass: opens the conversation, requests every named item, stores the converted
// values in ItemValues and sets Connected.
void PollTBalancer();

// Ends the conversation with the T-Balancer software, if there is one.
void CloseTBalancerLink();

}  // namespace vantorel
