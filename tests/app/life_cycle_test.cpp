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
  bool StartDisplay() override {
    // The first `failingStarts` find no thread for the worker.
    if (failingStarts > 0) {
      --failingStarts;
      actions.push_back("start display: no thread");
      return false;
    }
    actions.push_back("start display");
    return true;
  }
  void SetRetry(bool on) override {
    // Only changes are told: switching off what is off is no action.
    if (on != retrying) actions.push_back(on ? "retry on" : "retry off");
    retrying = on;
  }

  std::vector<std::string> actions;
  bool workerEnded = true;
  bool retrying = false;
  int failingStarts = 0;
};

struct TStep {
  enum TKind { Hold, Release, Tick, WorkerEnds, PassBegins, PassEnds } kind;
  TDownReason reason = TDownReason::Close;
};

constexpr TStep Hold(TDownReason reason) { return {TStep::Hold, reason}; }
constexpr TStep Release(TDownReason reason) { return {TStep::Release, reason}; }
constexpr TStep kTick{TStep::Tick};
// The worker asked to stop has ended (and the take-down has left the library).
constexpr TStep kWorkerEnds{TStep::WorkerEnds};
// A poll pass begins; it ends.
constexpr TStep kPassBegins{TStep::PassBegins};
constexpr TStep kPassEnds{TStep::PassEnds};

constexpr TDownReason kClose = TDownReason::Close;
constexpr TDownReason kSession = TDownReason::Session;
constexpr TDownReason kSleep = TDownReason::Sleep;

struct TCase {
  const char* label;
  std::vector<TStep> steps;
  std::vector<std::string> actions;
  TLifeCycle::TState state;
  int failingStarts = 0;  // the worker's thread cannot be created that many times
};

// A whole pass, begun and ended.
std::vector<TStep> With(std::vector<TStep> steps, const std::vector<std::size_t>& passesAt) {
  for (auto at = passesAt.rbegin(); at != passesAt.rend(); ++at) {
    steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(*at), {kPassBegins, kPassEnds});
  }
  return steps;
}

TEST(LifeCycle, TakesDownOnceAndBringsBackWhenNothingHolds) {
  using TState = TLifeCycle::TState;
  const std::vector<std::string> takeDown{"stop poll", "stop display"};
  const TCase cases[] = {
      {"a close whose save fails comes back after a pass, the worker ended; a second pass "
       "starts no second worker",
       With({Hold(kClose), kWorkerEnds, Release(kClose)}, {3, 3}),
       {"stop poll", "stop display", "start poll", "start display"},
       TState::Up},
      {"a cancelled log-off waits for the stopped worker, a second at a time",
       With({Hold(kSession), Release(kSession), kTick, kTick, kWorkerEnds, kTick, kTick}, {2}),
       {"stop poll", "stop display", "start poll", "retry on", "retry off", "start display"},
       TState::Up},
      {"suspend and resume: the poll comes back on a renewed instance",
       With({Hold(kSleep), kWorkerEnds, Release(kSleep)}, {3}),
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"the display waits for a pass after the return, the worker long ended",
       {Hold(kSleep), kWorkerEnds, Release(kSleep), kTick, kTick},
       {"stop poll", "stop display", "start poll renewed"},
       TState::Returning},
      {"a pass under way at the return does not count",
       {Hold(kSession), kWorkerEnds, kPassBegins, Release(kSession), kPassEnds, kTick},
       {"stop poll", "stop display", "start poll"},
       TState::Returning},
      {"the next pass after it does",
       With({Hold(kSession), kWorkerEnds, kPassBegins, Release(kSession), kPassEnds}, {5}),
       {"stop poll", "stop display", "start poll", "start display"},
       TState::Up},
      {"a pass that a new hold interrupts starts nothing at its end",
       {Hold(kSession), kWorkerEnds, Release(kSession), kPassBegins, Hold(kSession), kPassEnds},
       {"stop poll", "stop display", "start poll", "stop poll"},
       TState::Down},
      {"a pass begun before a second return does not count for it",
       {Hold(kClose), kWorkerEnds, Release(kClose), kPassBegins, Hold(kSleep), Release(kSleep),
        kPassEnds},
       {"stop poll", "stop display", "start poll", "stop poll", "start poll renewed"},
       TState::Returning},
      {"a resume without a suspend does nothing",
       With({Release(kSleep), kTick}, {2}),
       {},
       TState::Up},
      {"a second suspend takes nothing down again",
       {Hold(kSleep), Hold(kSleep)},
       takeDown,
       TState::Down},
      {"the second of two resume notices does nothing",
       With({Hold(kSleep), kWorkerEnds, Release(kSleep), Release(kSleep)}, {3, 4}),
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a close while asleep takes nothing down again",
       {Hold(kSleep), Hold(kClose)},
       takeDown,
       TState::Down},
      {"a close while asleep whose save fails stays down until the resume",
       With({Hold(kSleep), Hold(kClose), kWorkerEnds, Release(kClose), kTick, Release(kSleep)},
            {5, 6}),
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a resume while a failed close's box is up renews the instance afterwards",
       With({Hold(kSleep), Hold(kClose), Release(kSleep), kWorkerEnds, Release(kClose)}, {5}),
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a close just after the resume, the old worker still ending",
       With({Hold(kSleep), Release(kSleep), Hold(kClose), kWorkerEnds, kTick}, {2}),
       {"stop poll", "stop display", "start poll renewed", "retry on", "retry off", "stop poll"},
       TState::Down},
      {"a log-off query while a failed close's box is up holds the display down",
       With({Hold(kClose), Hold(kSession), kWorkerEnds, Release(kClose), kTick, Release(kSession)},
            {6}),
       {"stop poll", "stop display", "start poll", "start display"},
       TState::Up},
      {"a cancelled log-off while asleep waits for the resume",
       With({Hold(kSession), Hold(kSleep), kWorkerEnds, Release(kSession), Release(kSleep)}, {5}),
       {"stop poll", "stop display", "start poll renewed", "start display"},
       TState::Up},
      {"a close after the display came back takes it down again",
       With({Hold(kSession), kWorkerEnds, Release(kSession), Hold(kClose)}, {3}),
       {"stop poll", "stop display", "start poll", "start display", "stop poll", "stop display"},
       TState::Down},
      {"ticks and passes while running or down do nothing",
       With({kTick, Hold(kClose), kTick}, {1, 3}), takeDown, TState::Down},
      {"a worker that cannot be created on the way back is tried again at every tick "
       "until one runs; later ticks do nothing",
       With({Hold(kClose), kWorkerEnds, Release(kClose), kTick, kTick, kTick}, {3}),
       {"stop poll", "stop display", "start poll", "start display: no thread", "retry on",
        "retry off", "start display: no thread", "retry on", "retry off", "start display"},
       TState::Up,
       2},
      {"a worker that never can be created is tried at every tick, for good",
       With({Hold(kSession), kWorkerEnds, Release(kSession), kTick, kTick}, {3}),
       {"stop poll", "stop display", "start poll", "start display: no thread", "retry on",
        "retry off", "start display: no thread", "retry on", "retry off",
        "start display: no thread", "retry on"},
       TState::Returning,
       1000},
      {"a suspend while the worker cannot be created stops the tries until the resume",
       With({Hold(kClose), kWorkerEnds, Release(kClose), Hold(kSleep), kTick, Release(kSleep)},
            {3, 6}),
       {"stop poll", "stop display", "start poll", "start display: no thread", "retry on",
        "retry off", "stop poll", "start poll renewed", "start display"},
       TState::Up,
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TRecordingProgram program;
    program.failingStarts = c.failingStarts;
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
        case TStep::PassBegins:
          cycle.PassBegins();
          break;
        case TStep::PassEnds:
          cycle.PassEnds();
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
