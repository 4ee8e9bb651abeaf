// Vantorel.exe with both stand-ins beside it, against a fan-controller server that
// takes its time over every answer: a pass then lasts many seconds, and the values it
// reads must stay on the display while the server answers them, however long that is.
// What the display showed is read off its transcript against the server's log.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/program_run_win.h"
#include "tests/support/program_test_constants.h"

namespace vantorel::test {
namespace {

// The start-up pass runs before the window exists: 55 answers late, or one time-out.
constexpr DWORD kLateAnswersStartTimeoutMs = 60000;
// Three passes and their gaps at the slowest case: long enough for the display to
// show, between two reads of a value, what it makes of the value's age.
constexpr DWORD kWatchMs = 50000;
constexpr double kMsPerSecond = 1000.0;

struct TSensor {
  const char* Name;  // the upper line, the sensor's name as the server gives it
  const char* Item;  // the item of its value
};

struct TSlowCase {
  const char* Label;
  std::string Scenario;
  std::vector<int> Boxes;  // the display items that rotate
  std::vector<TSensor> Answering;
  std::vector<TSensor> Silent;
};

// The server's time between two requests for `item`, the longest.
double LongestGapSeconds(const std::vector<TServedRequest>& requests, const std::string& item) {
  long long last = -1;
  long long longest = 0;
  for (const TServedRequest& request : requests) {
    if (request.item != item) continue;
    if (last >= 0) longest = std::max(longest, request.ms - last);
    last = request.ms;
  }
  return static_cast<double>(longest) / kMsPerSecond;
}

// An item that the server answers whenever it is asked shows its value on every
// screen, however late the answers come, and "No contact" never shows while the
// server answers the alarm item; a silent item shows its no-data value on every screen.
TEST(SlowServerProgramTest, AnsweringItemsShowTheirValuesAndNeverNoContactHoweverLateTheAnswers) {
  const std::vector<TSlowCase> cases = {
      {"every item answers 250 ms late",
       "[behaviour]\r\nanswer_delay=250\r\n[items]\r\ntemp(5)=91\r\ntempname(5)=Five\r\nalarm="
       "0\r\n",
       {6},
       {{"Five", "temp(5)"}},
       {}},
      {"temp(3) silent, the others answer 100 ms late",
       "[behaviour]\r\nanswer_delay=100\r\nsilent=temp(3)\r\n[items]\r\ntemp(3)=60\r\n"
       "tempname(3)=Three\r\ntemp(5)=91\r\ntempname(5)=Five\r\nalarm=0\r\n",
       {4, 6},
       {{"Five", "temp(5)"}},
       {{"Three", "temp(3)"}}},
  };
  for (const TSlowCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TProgramRun run(c.Scenario);
    ASSERT_TRUE(run.Prepared());
    ASSERT_TRUE(run.StartServer(kServerStartTimeoutMs));
    ASSERT_TRUE(run.StartProgram(SettingsWithItems(c.Boxes), kLateAnswersStartTimeoutMs));
    run.Watch(kWatchMs);
    const std::vector<TShownScreen> screens = run.Screens();
    const std::vector<TServedRequest> requests = run.Requests();
    run.Close(kExitTimeoutMs);

    EXPECT_EQ(ScreensShowing(screens, kNoContactText, 0), 0)
        << "\"No contact\" while the server answered the alarm item";
    for (const TSensor& sensor : c.Answering) {
      const TSensorFigures figures = SensorFigures(screens, requests, sensor.Name, sensor.Item, 0);
      ASSERT_GT(figures.screens, 0) << sensor.Name << " never shown";
      EXPECT_EQ(figures.noData, 0) << sensor.Name << " shown without its value";
      std::printf(
          "%s: %s on %d screens, worst age of its value %.1f s; the alarm asked at most "
          "%.1f s apart\n",
          c.Label, sensor.Name, figures.screens,
          static_cast<double>(figures.worstAgeMs) / kMsPerSecond,
          LongestGapSeconds(requests, "alarm"));
    }
    for (const TSensor& sensor : c.Silent) {
      const TSensorFigures figures = SensorFigures(screens, requests, sensor.Name, sensor.Item, 0);
      ASSERT_GT(figures.screens, 0) << sensor.Name << " never shown";
      EXPECT_EQ(figures.noData, figures.screens)
          << sensor.Name << " shown with a value it never gave";
    }
  }
}

}  // namespace
}  // namespace vantorel::test
