// The poll of the T-Balancer software over DDE: the process's DDE instance, one poll
// pass, and the close of the link at shutdown. User-interface thread only.
#pragma once

namespace vantorel {

// The process's DDE instance: made before the main window is created and released
// when the program ends. One exists at a time; a second one stays invalid. The poll
// may renew the instance underneath (see the DDE link).
class TDdeInstance {
 public:
  TDdeInstance();
  TDdeInstance(const TDdeInstance&) = delete;
  TDdeInstance& operator=(const TDdeInstance&) = delete;
  ~TDdeInstance();
  bool Valid() const;

 private:
  bool owner_ = false;  // this object made the process's instance
};

// One pass: opens the conversation, requests every named item, stores the converted
// values in ItemValues and sets Connected. A request that times out ends the pass as
// one without contact: Connected false, that slot and the ones after it unchanged.
// A pass that fails in any other way (out of memory) ends the same. Called while a
// pass runs (from inside a request), it does nothing.
void PollTBalancer();

// True while a pass runs: a timer tick delivered inside one of its requests does
// nothing.
bool PollPassRunning();

// Ends the conversation with the T-Balancer software, if there is one.
void CloseTBalancerLink();

}  // namespace vantorel
