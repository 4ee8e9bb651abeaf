// Vantorel.exe's display window from outside, against both stand-ins: opened from the
// tray menu, its two rows read from its row windows (WM_GETTEXT, across the process
// boundary) after a few passes, with a display that works and with ones that cannot
// be written. With VANTOREL_SCREENSHOT_HOLD_MS set, one case shows the window for
// that long and prints where it is, for a picture of it (main_window_screenshot.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/display_window_win.h"
#include "tests/support/program_test_constants.h"
#include "tests/support/win_test_support.h"
#include "vcl/tray_win.h"

namespace vantorel::test {
namespace {

constexpr DWORD kSendTimeoutMs = 5000;
// The first poll may find the server still starting; the next is two seconds on, and
// a pass follows within a second of it.
constexpr DWORD kLinesTimeoutMs = 20000;

// Sixteen cells each: temp(3) = 91 is halved to 45.5, with the degree sign.
constexpr wchar_t kValueRow1[] = L"Water in        ";
constexpr wchar_t kValueRow2[] = L"45.5 \u00B0C         ";
constexpr wchar_t kNoContactRow1[] = L"No contact      ";
constexpr wchar_t kNoContactRow2[] = L"with T-Balancer ";
constexpr wchar_t kCannotWrite[] = L"Cannot write to VFD";

// A window's text as the window itself answers WM_GETTEXT.
std::wstring AskText(HWND window) {
  wchar_t text[64] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied)) {
    return L"<no answer>";
  }
  return std::wstring(text, copied);
}

struct TShown {
  std::wstring row1;
  std::wstring row2;
  std::wstring reason;
  bool operator==(const TShown& other) const {
    return row1 == other.row1 && row2 == other.row2 && reason == other.reason;
  }
};

std::string Printable(const std::wstring& text) {
  std::string printable;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      printable += static_cast<char>(c);
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof(escaped), "\\u%04X", static_cast<unsigned>(c));
      printable += escaped;
    }
  }
  return printable;
}

std::ostream& operator<<(std::ostream& out, const TShown& shown) {
  return out << "[" << Printable(shown.row1) << "] [" << Printable(shown.row2) << "] ("
             << Printable(shown.reason) << ")";
}

struct TDisplayCase {
  const char* name;
  // The display stand-in's faults.
  std::map<std::wstring, std::wstring> display;
  const char* scenario;
  TShown expected;
};

void PrintTo(const TDisplayCase& c, std::ostream* out) { *out << c.name; }

class DisplayWindowProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseProgram(program_, kExitTimeoutMs);
    // The server that the program started outlives it.
    for (DWORD server : StartedServers(startLog_)) KillProcessById(server);
  }

  bool Start(const TDisplayCase& c) {
    if (!CopyProgramWithStandIns(folder_.Path()) ||
        !WriteFileBytes(folder_.File(L"Vantorel.INI"), SettingsWithOnlyItem(kDigitalSensor4Box)) ||
        !WriteFileBytes(folder_.File(L"scenario.ini"), c.scenario)) {
      return false;
    }
    TProcessOptions options;
    options.program = folder_.File(L"Vantorel.exe");
    options.environment = VfdStandInEnvironment(transcript_);
    for (const auto& [name, value] : c.display) options.environment[name] = value;
    options.environment[L"TBANNAV_SCENARIO"] = folder_.File(L"scenario.ini");
    options.environment[L"TBANNAV_START_LOG"] = startLog_;
    options.environment[L"TBANNAV_REQUEST_LOG"] = L"";
    if (!program_.Start(options)) return false;
    trayWindow_ = WaitForWindow(program_.Id(), kTrayWindowClass, kStartTimeoutMs);
    return trayWindow_ != nullptr;
  }

  // "Show &display", the tray menu's first item, picked with the keys in the menu
  // that a release of the right button over the icon opens.
  bool PickShowDisplay() {
    PostTrayEvent(trayWindow_, WM_RBUTTONUP);
    HWND menu = nullptr;
    const bool opened = WaitUntil(
        [&] {
          for (HWND window : TopLevelWindows(program_.Id())) {
            if (ClassNameOf(window) == L"#32768" && IsWindowVisible(window)) menu = window;
          }
          return menu != nullptr;
        },
        kShowTimeoutMs);
    if (!opened) return false;
    // Down from no selection selects the first item.
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
    return WaitUntil([&] { return !IsWindowVisible(menu); }, kShowTimeoutMs);
  }

  HWND DisplayWindow() const {
    for (HWND window : TopLevelWindows(program_.Id())) {
      if (ClassNameOf(window) == kDisplayFormClass) return window;
    }
    return nullptr;
  }

  bool DisplayWindowShown() const {
    HWND window = DisplayWindow();
    return window && IsWindowVisible(window);
  }

  TShown Shown(HWND window) const {
    return {AskText(GetDlgItem(window, kDisplayRow1Id)),
            AskText(GetDlgItem(window, kDisplayRow2Id)),
            AskText(GetDlgItem(window, kDisplayReasonId))};
  }

  // Waits until the window shows `expected`; what it showed last.
  TShown WaitForShown(HWND window, const TShown& expected,
                      DWORD timeoutMs = kLinesTimeoutMs) const {
    TShown shown;
    WaitUntil([&] { return (shown = Shown(window)) == expected; }, timeoutMs);
    return shown;
  }

  TTempFolder folder_;
  std::wstring transcript_ = folder_.File(L"vfd-transcript.txt");
  std::wstring startLog_ = folder_.File(L"tbannav-start.log");
  TChildProcess program_;
  HWND trayWindow_ = nullptr;
};

class DisplayWindowCases : public DisplayWindowProgramTest,
                           public ::testing::WithParamInterface<TDisplayCase> {};

// The rows show what a working display shows; where this one cannot be written, the
// same, with the reason under them. With no fan controller to talk to, the no-contact
// lines, also on a display that is dark.
const TDisplayCase kCases[] = {
    {"working", {}, kWaterInScenario, {kValueRow1, kValueRow2, L""}},
    {"cannot_open",
     {{L"SG_VFD_INIT_FAIL", L"always"}},
     kWaterInScenario,
     {kValueRow1, kValueRow2, kCannotWrite}},
    {"every_write_fails",
     {{L"SG_VFD_WRITE_FAIL_EVERY", L"1"}},
     kWaterInScenario,
     {kValueRow1, kValueRow2, kCannotWrite}},
    {"no_contact", {}, kRefusingScenario, {kNoContactRow1, kNoContactRow2, L""}},
    {"cannot_open_and_no_contact",
     {{L"SG_VFD_INIT_FAIL", L"always"}},
     kRefusingScenario,
     {kNoContactRow1, kNoContactRow2, kCannotWrite}},
};

TEST_P(DisplayWindowCases, RowsShowTheDisplaysLinesAndTheReasonWhenItCannotShowThem) {
  const TDisplayCase& c = GetParam();
  ASSERT_TRUE(Start(c));
  ASSERT_TRUE(PickShowDisplay());
  ASSERT_TRUE(WaitUntil([&] { return DisplayWindowShown(); }, kShowTimeoutMs));
  HWND window = DisplayWindow();
  EXPECT_EQ(WaitForShown(window, c.expected), c.expected);
  if (c.expected.reason.empty()) {
    // The display stand-in shows the same: the window copies what was written.
    const std::string line2 = c.scenario == kWaterInScenario ? "45.5 \xB0"
                                                               "C"
                                                             : "with T-Balancer";
    EXPECT_TRUE(WaitForVfdCall(
        transcript_, [&](const TVfdCall& call) { return call.arg2 == line2 && call.result == "1"; },
        kLinesTimeoutMs));
  }
  // Passes go on, and the window with them: still the same after another pass.
  Sleep(1500);
  EXPECT_EQ(Shown(window), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Displays, DisplayWindowCases, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A normal top-level window with a taskbar button while shown; its close box and a
// second pick of the item only hide it, and a third pick brings it back with the
// lines of the passes made meanwhile.
TEST_F(DisplayWindowProgramTest, TheItemTogglesTheWindowAndClosingOnlyHidesIt) {
  ASSERT_TRUE(Start(kCases[0]));
  ASSERT_TRUE(PickShowDisplay());
  ASSERT_TRUE(WaitUntil([&] { return DisplayWindowShown(); }, kShowTimeoutMs));
  HWND window = DisplayWindow();
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());
  const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
  EXPECT_FALSE(exStyle & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION);

  ASSERT_TRUE(PickShowDisplay());
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(window); }, kShowTimeoutMs));
  EXPECT_TRUE(IsWindow(window));

  ASSERT_TRUE(PickShowDisplay());
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; }, kShowTimeoutMs));
  EXPECT_EQ(DisplayWindow(), window);
  const TShown expected = kCases[0].expected;
  EXPECT_EQ(WaitForShown(window, expected), expected);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(window); }, kShowTimeoutMs));
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(program_.Running());
}

// The display library's write hangs for 25 s (the stand-in's control file switches the
// hang on while the program runs, for one write): the worker that would report it is
// the one stuck, and within five seconds the window says that the display cannot be
// written, under the rows it showed; once the write has returned it says nothing
// again. Prints the hang's start (from the display's transcript), the notice and the
// clear.
TEST_F(DisplayWindowProgramTest, AWriteThatHangsIsToldUnderTheRowsUntilItReturns) {
  constexpr DWORD kNoticeTimeoutMs = 15000;
  constexpr long long kHangMs = 25000;
  constexpr DWORD kReturnTimeoutMs = 40000;
  const std::wstring control = folder_.File(L"sg_vfd-control.ini");
  const auto setControl = [&](const std::string& text) {
    const std::wstring next = folder_.File(L"sg_vfd-control.next");
    ASSERT_TRUE(WriteFileBytes(next, text));
    ASSERT_TRUE(MoveFileExW(next.c_str(), control.c_str(), MOVEFILE_REPLACE_EXISTING));
  };
  TDisplayCase hanging = kCases[0];
  hanging.display[L"SG_VFD_CONTROL"] = control;
  ASSERT_TRUE(Start(hanging));
  ASSERT_TRUE(PickShowDisplay());
  ASSERT_TRUE(WaitUntil([&] { return DisplayWindowShown(); }, kShowTimeoutMs));
  HWND window = DisplayWindow();
  const TShown working = hanging.expected;
  ASSERT_EQ(WaitForShown(window, working), working);

  // The transcript's clock counts from the library's load: this test's tick at a
  // line's entry is its time plus the smallest gap seen between a line's time and
  // the moment this test first saw it.
  std::vector<ULONGLONG> seenAt;
  long long offset = LLONG_MAX;
  const auto readTranscript = [&] {
    const std::vector<TVfdCall> calls = ReadVfdTranscript(transcript_);
    const ULONGLONG now = GetTickCount64();
    while (seenAt.size() < calls.size()) seenAt.push_back(now);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      offset = std::min(offset, static_cast<long long>(seenAt[i]) - calls[i].timeMs);
    }
    return calls;
  };
  // The window first: a line written before what it shows is seen with it.
  const auto showing = [&](const TShown& expected) {
    const bool shown = Shown(window) == expected;
    readTranscript();
    return shown;
  };

  // The next write hangs; the one after it finds the faults gone.
  const ULONGLONG switched = GetTickCount64();
  const std::size_t linesBefore = readTranscript().size();
  setControl("[Display]\r\nWriteBlockMs=" + std::to_string(kHangMs) + "\r\nWriteBlockFrom=1\r\n");
  TShown stuck = working;
  stuck.reason = kCannotWrite;
  const bool told = WaitUntil([&] { return showing(stuck); }, kNoticeTimeoutMs);
  const ULONGLONG toldAt = GetTickCount64();
  setControl("[Display]\r\n");
  EXPECT_TRUE(told) << Shown(window);

  const bool cleared = WaitUntil([&] { return showing(working); }, kReturnTimeoutMs);
  const ULONGLONG clearedAt = GetTickCount64();
  EXPECT_TRUE(cleared) << Shown(window);
  // The write that hung: a write's line comes when it returns, and this one's came
  // after the notice, which it began before.
  const std::vector<TVfdCall> calls = readTranscript();
  std::size_t hung = calls.size();
  for (std::size_t i = linesBefore; i < calls.size() && hung == calls.size(); ++i) {
    if (calls[i].function == "iMONVFD_SetText" && seenAt[i] > toldAt) hung = i;
  }
  ASSERT_LT(hung, calls.size()) << "no write was still in the library at the notice";
  const long long began = calls[hung].timeMs + offset;
  const long long returned = static_cast<long long>(seenAt[hung]);
  EXPECT_LT(began, static_cast<long long>(toldAt));
  EXPECT_GE(static_cast<long long>(clearedAt), returned);
  std::printf(
      "[ figure ] a write hung %lld ms (switched on %lld ms before it began): the "
      "window told it %lld ms after it began, and cleared %lld ms after it returned\n",
      returned - began, began - static_cast<long long>(switched),
      static_cast<long long>(toldAt) - began, static_cast<long long>(clearedAt) - returned);
}

// The window of a display that cannot be written, for a picture of it.
TEST_F(DisplayWindowProgramTest, ShowsTheDisplayWindowForAScreenshot) {
  const char* hold = std::getenv("VANTOREL_SCREENSHOT_HOLD_MS");
  if (!hold) GTEST_SKIP() << "VANTOREL_SCREENSHOT_HOLD_MS is not set";
  ASSERT_TRUE(Start(kCases[1]));
  ASSERT_TRUE(PickShowDisplay());
  ASSERT_TRUE(WaitUntil([&] { return DisplayWindowShown(); }, kShowTimeoutMs));
  HWND window = DisplayWindow();
  EXPECT_EQ(WaitForShown(window, kCases[1].expected), kCases[1].expected);
  RECT frame;
  GetWindowRect(window, &frame);
  std::printf("display shown at %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::strtoul(hold, nullptr, 10)));
}

}  // namespace
}  // namespace vantorel::test
