// When the display and the poll go down and come back, against a program that
// records what it is told to do.
#include "app/life_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

// Records every action; the stopped worker ends only when a case says so.
class TRecordingProgram : public TDisplayAndPoll {
 public:
  void StopPoll() override { actions.push_back("stop poll"); }
  void StartPoll(bool renewed) override {
    actions.push_back(renewed ? "start poll renewed" : "start poll");
  }
  void StopDisplay() override {
    actions.push_back("stop display");
    workerEnded = false;
  }
  bool DisplayStopped() override { return workerEnded; }
  void StartDisplay() override { actions.push_back("start display"); }
  void SetRetry(bool on) override {
    // Only changes are told: switching off what is off is no action.
    if (on != retrying) actions.push_back(on ? "retry on" : "retry off");
    retrying = on;
  }

  std::vector<std::string> actions;
  bool workerEnded = true;
  bool retrying = false;
};

struct TStep {
  enum TKind { Hold, Release, Tick, WorkerEnds } kind;
  TDownReason reason = TDownReason::Close;
};

constexpr TStep Hold(TDownReason reason) { return {TStep::Hold, reason}; }
constexpr TStep Release(TDownReason reason) { return {TStep::Release, reason}; }
constexpr TStep kTick{TStep::Tick};
// The worker asked to stop has ended (and the take-down has left the library).
constexpr TStep kWorkerEnds{TStep::WorkerEnds};

constexpr TDownReason kClose = TDownReason::Close;
constexpr TDownReason kSession = TDownReason::Session;
constexpr TDownReason kSleep = TDownReason::Sleep;

struct TCase {
  const char* label;
  std::vector<TStep> steps;
  std::vector<std::string> actions;
  TLifeCycle::TState state;
};

TEST(LifeCycle, TakesDownOnceAndBringsBackWhenNothingHolds) {
  using TState = TLifeCycle::TState;
  const std::vector<std::string> takeDown{"stop poll", "stop display"};
  const TCase cases[] = {
      {"a close whose save fails comes back at once when the worker has ended",
       {Hold(kClose), kWorkerEnds, Release(kClose)},
       {"stop poll", "stop display", "start poll", "start display"},
       TState::Up},
      {"a cancelled log-off waits for the stopped worker, a second at a time",
       {Hold(kSession), Release(kSession), kTick, kTick, kWorkerEnds, kTick, kTick},
       {"stop poll", "stop display", "start poll", "retry on", "retry off", "start display"},
       TState::Up},
      {"suspend and resume: the poll comes back on a renewed instance",
       {Hold(kSleep), kWorkerEnds, Release(kSleep)},
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a resume without a suspend does nothing", {Release(kSleep), kTick}, {}, TState::Up},
      {"a second suspend takes nothing down again",
       {Hold(kSleep), Hold(kSleep)},
       takeDown,
       TState::Down},
      {"the second of two resume notices does nothing",
       {Hold(kSleep), kWorkerEnds, Release(kSleep), Release(kSleep)},
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a close while asleep takes nothing down again",
       {Hold(kSleep), Hold(kClose)},
       takeDown,
       TState::Down},
      {"a close while asleep whose save fails stays down until the resume",
       {Hold(kSleep), Hold(kClose), kWorkerEnds, Release(kClose), kTick, Release(kSleep)},
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a resume while a failed close's box is up renews the instance afterwards",
       {Hold(kSleep), Hold(kClose), Release(kSleep), kWorkerEnds, Release(kClose)},
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a close just after the resume, the old worker still ending",
       {Hold(kSleep), Release(kSleep), Hold(kClose), kWorkerEnds, kTick},
       {"stop poll", "stop display", "start poll renewed", "retry on", "retry off", "stop poll"},
       TState::Down},
      {"a log-off query while a failed close's box is up holds the display down",
       {Hold(kClose), Hold(kSession), kWorkerEnds, Release(kClose), kTick, Release(kSession)},
       {"stop poll", "stop display", "start poll", "start display"},
       TState::Up},
      {"a cancelled log-off while asleep waits for the resume",
       {Hold(kSession), Hold(kSleep), kWorkerEnds, Release(kSession), Release(kSleep)},
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a close after the display came back takes it down again",
       {Hold(kSession), kWorkerEnds, Release(kSession), Hold(kClose)},
       {"stop poll", "stop display", "start poll", "start display", "stop poll", "stop display"},
       TState::Down},
      {"ticks while running or down do nothing",
       {kTick, Hold(kClose), kTick},
       takeDown,
       TState::Down},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TRecordingProgram program;
    TLifeCycle cycle(program);
    for (const TStep& step : c.steps) {
      switch (step.kind) {
        case TStep::Hold:
          cycle.Hold(step.reason);
          break;
        case TStep::Release:
          cycle.Release(step.reason);
          break;
        case TStep::Tick:
          cycle.RetryTick();
          break;
        case TStep::WorkerEnds:
          program.workerEnded = true;
          break;
      }
    }
    EXPECT_EQ(program.actions, c.actions);
    EXPECT_EQ(cycle.State(), c.state);
    // The poll runs exactly when nothing holds it down.
    EXPECT_EQ(cycle.PollUp(), c.state != TState::Down);
  }
}

TEST(LifeCycle, TellsWhichReasonsHold) {
  TRecordingProgram program;
  TLifeCycle cycle(program);
  cycle.Hold(kSleep);
  cycle.Hold(kClose);
  EXPECT_TRUE(cycle.Held(kSleep));
  EXPECT_TRUE(cycle.Held(kClose));
  EXPECT_FALSE(cycle.Held(kSession));
  cycle.Release(kClose);
  EXPECT_FALSE(cycle.Held(kClose));
  EXPECT_TRUE(cycle.Held(kSleep));
  EXPECT_FALSE(cycle.PollUp());
}

}  // namespace
}  // namespace vantorel
