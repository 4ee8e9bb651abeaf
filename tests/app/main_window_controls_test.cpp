// The main window's controls as the user meets them: the layout, the tab order, the
// check boxes and the delay, and a change of the system's colours.
#include "tests/app/main_window_fixture_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/shared_state.h"

namespace vantorel::main_window_test {
namespace {

void TypeText(HWND edit, const std::wstring& text) {
  for (wchar_t character : text) PostMessageW(edit, WM_CHAR, character, 1);
  PumpMessages();
}

// A left click at a point of a control's client area.
void ClickAt(HWND control, int x, int y) {
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  PumpMessages();
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  auto handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  if (handle) GetObjectW(handle, sizeof(font), &font);
  return font;
}

std::wstring HintOf(HWND hintWindow, HWND form, HWND control, bool* found) {
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = form;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  *found = SendMessageW(hintWindow, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
  wchar_t text[1024] = {};
  tool.lpszText = text;
  SendMessageW(hintWindow, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
  return text;
}

// --- Layout ------------------------------------------------------------------------------

struct TExpectedControl {
  std::wstring className;
  std::wstring caption;
  const wchar_t* hint;  // null: no tooltip
  RECT rect;            // left, top, right, bottom in the client area
};

RECT Box(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

// The form's design, written out here on its own so that the window's table is
// checked against it.
std::vector<TExpectedControl> DesignedControls() {
  const wchar_t* const sensorHint = L"Name and temperature";
  std::vector<TExpectedControl> controls{
      {L"Static", L"", nullptr, Box(8, 24, 385, 201)},
      {L"Static", L"", nullptr, Box(8, 232, 385, 57)},
      {L"Static", L"Select items to display:", nullptr, Box(8, 8, 107, 13)},
      {L"Static", L"Delay between change:", nullptr, Box(16, 244, 113, 13)},
      {L"Static", L"Remember that iMon VFD Control Panel must be set to plug-in mode.", nullptr,
       Box(16, 272, 329, 13)},
  };
  struct TColumn {
    const wchar_t* stem;
    int count;
    int left;
    int width;
    const wchar_t* hint;
  };
  const TColumn columns[] = {
      {L"Digital sensor ", 8, 16, 97, sensorHint},
      {L"Analog sensor ", 6, 120, 97, sensorHint},
      {L"Channel ", 4, 224, 73, L"Name, relevant  temperature, power and mode"},
      {L"Flow meter ", 2, 304, 81, L"Name and flow"}};
  for (const TColumn& column : columns) {
    for (int row = 0; row < column.count; ++row) {
      controls.push_back({L"Button", column.stem + std::to_wstring(row + 1), column.hint,
                          Box(column.left, 32 + 24 * row, column.width, 17)});
    }
  }
  controls[5].hint = nullptr;  // "Digital sensor 1" has no hint
  controls.push_back({L"Edit", L"10", L"Delay between each item", Box(136, 240, 25, 21)});
  controls.push_back({UPDOWN_CLASSW, L"", L"Delay between each item", Box(161, 240, 15, 21)});
  controls.push_back({STATUSCLASSNAMEW, L"", nullptr, Box(0, 292, 400, 19)});
  controls.push_back({L"Button", L"&About", nullptr, Box(312, 240, 65, 25)});
  controls.push_back({L"Button", L"&Go to tray", nullptr, Box(232, 240, 65, 25)});
  return controls;
}

TEST_F(MainWindowTest, TheWindowHasTheDesignedFrameCaptionAndIcon) {
  EXPECT_EQ(test::TextOf(Form()), L"Vantorel 1.0");
  RECT client;
  GetClientRect(Form(), &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 311);
  const LONG_PTR style = GetWindowLongPtrW(Form(), GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_NE(GetClassLongPtrW(Form(), GCLP_HICON), 0);
  EXPECT_EQ(GetClassLongPtrW(Form(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  // Hidden until the tray brings it up; the first time centred on the desktop.
  EXPECT_FALSE(form_->Visible());
  ASSERT_TRUE(RestoreFromTray());
  RECT frame;
  GetWindowRect(Form(), &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  EXPECT_EQ(frame.left, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2));
  EXPECT_EQ(frame.top, std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2));
}

TEST_F(MainWindowTest, EveryControlHasItsDesignedPlaceCaptionFontAndHint) {
  const std::vector<TExpectedControl> design = DesignedControls();
  const std::vector<HWND> children = test::ChildWindows(Form());
  EXPECT_EQ(children.size(), design.size());
  HWND hintWindow = OwnTopLevelWindow(TOOLTIPS_CLASSW, Form());
  ASSERT_NE(hintWindow, nullptr);

  for (const TExpectedControl& expected : design) {
    SCOPED_TRACE(test::Narrow(expected.className + L" '" + expected.caption + L"'"));
    HWND found = nullptr;
    for (HWND child : children) {
      const RECT rect = test::RectInParent(child);
      if (SameText(test::ClassNameOf(child), expected.className) &&
          test::TextOf(child) == expected.caption && EqualRect(&rect, &expected.rect)) {
        found = child;
      }
    }
    ASSERT_NE(found, nullptr) << "no such control at its designed place";
    const int id = GetDlgCtrlID(found);
    EXPECT_NE(id, IDOK);
    EXPECT_NE(id, IDCANCEL);
    EXPECT_TRUE(GetWindowLongPtrW(found, GWL_STYLE) & WS_VISIBLE);

    bool hasHint = false;
    const std::wstring hint = HintOf(hintWindow, Form(), found, &hasHint);
    EXPECT_EQ(hasHint, expected.hint != nullptr);
    if (expected.hint) {
      EXPECT_EQ(hint, expected.hint);
    }

    // The up-down shows no text and keeps no font.
    if (expected.className == UPDOWN_CLASSW) continue;
    const LOGFONTW font = FontOf(found);
    EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);
    const bool note = expected.caption.rfind(L"Remember", 0) == 0;
    EXPECT_EQ(font.lfItalic != 0, note);
    if (!note) {
      EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(found, WM_GETFONT, 0, 0)), form_->Font());
    }
  }
}

TEST_F(MainWindowTest, ControlsHaveTheirKindsStylesAndNoDefaultButton) {
  for (int box = 1; box <= kBoxCount; ++box) {
    HWND control = CheckBox(Form(), box);
    ASSERT_NE(control, nullptr) << box;
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX) << box;
    EXPECT_TRUE(style & WS_TABSTOP) << box;
    // All twenty start checked.
    EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0), BST_CHECKED) << box;
  }
  for (const wchar_t* caption : {L"&About", L"&Go to tray"}) {
    HWND button = Control(L"Button", caption);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  }
  // The bevels: sunken frames that draw nothing inside.
  int bevels = 0;
  for (HWND child : test::ChildWindows(Form())) {
    if (GetWindowLongPtrW(child, GWL_EXSTYLE) & WS_EX_STATICEDGE) ++bevels;
  }
  EXPECT_EQ(bevels, 2);

  HWND upDown = UpDown();
  ASSERT_NE(upDown, nullptr);
  const LONG_PTR upDownStyle = GetWindowLongPtrW(upDown, GWL_STYLE);
  EXPECT_EQ(upDownStyle & (UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_WRAP),
            UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(upDown, UDM_GETBUDDY, 0, 0)), Edit3());
  UDACCEL accel[2] = {};
  EXPECT_EQ(SendMessageW(upDown, UDM_GETACCEL, 2, reinterpret_cast<LPARAM>(accel)), 1);
  EXPECT_EQ(accel[0].nSec, 0u);
  EXPECT_EQ(accel[0].nInc, 5u);

  HWND bar = FindControl(Form(), STATUSCLASSNAMEW, L"");
  ASSERT_NE(bar, nullptr);
  int parts[4] = {};
  ASSERT_EQ(SendMessageW(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(parts)), 2);
  EXPECT_EQ(parts[0], 200);
  EXPECT_EQ(parts[1], -1);
}

TEST_F(MainWindowTest, TabGoesThroughTheBoxesTheDelayAboutAndGoToTrayInThatOrder) {
  ASSERT_TRUE(RestoreFromTray());
  std::vector<std::wstring> expected;
  for (int box = 2; box <= kBoxCount; ++box)
    expected.push_back(test::TextOf(CheckBox(Form(), box)));
  expected.insert(expected.end(), {L"10", L"&About", L"&Go to tray", L"Digital sensor 1"});

  // The dialog manager's order, from the first box round to it again.
  std::vector<std::wstring> walked;
  HWND control = CheckBox(Form(), 1);
  for (std::size_t step = 0; step < expected.size(); ++step) {
    control = GetNextDlgTabItem(Form(), control, FALSE);
    walked.push_back(test::TextOf(control));
  }
  EXPECT_EQ(walked, expected);

  // The up-down keeps its place in the z-order between the delay box and "&About",
  // but is no tab stop: its arrows work from the box's arrow keys.
  HWND upDown = UpDown();
  EXPECT_EQ(GetWindow(Edit3(), GW_HWNDNEXT), upDown);
  EXPECT_EQ(GetWindow(upDown, GW_HWNDNEXT), Control(L"Button", L"&About"));
  EXPECT_FALSE(GetWindowLongPtrW(upDown, GWL_STYLE) & WS_TABSTOP);

  // Real Tab keys through the message loop: the delay box, "&About", "&Go to tray".
  SetFocus(Edit3());
  PressKey(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), Control(L"Button", L"&About"));
  PressKey(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), Control(L"Button", L"&Go to tray"));
  PressKey(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), CheckBox(Form(), 1));
}

TEST_F(MainWindowTest, EnterAndEscapeDoNothing) {
  ASSERT_TRUE(RestoreFromTray());
  HWND box = CheckBox(Form(), 4);
  SetFocus(box);
  const std::vector<bool> before = BoxStates();
  PressKey(box, VK_RETURN);
  PressKey(box, VK_ESCAPE);
  EXPECT_TRUE(form_->Visible());
  EXPECT_FALSE(Application.Terminated());
  EXPECT_FALSE(about_->Visible());
  EXPECT_EQ(BoxStates(), before);
  EXPECT_TRUE(ShutdownCalls().empty());
}

// --- Check boxes -------------------------------------------------------------------

TEST_F(MainWindowTest, ClickingAnyBoxRewritesAllTwentyFlags) {
  ASSERT_TRUE(RestoreFromTray());
  // One box of each column, both ways.
  for (int box : {1, 8, 9, 14, 15, 18, 19, 20, 8}) {
    SCOPED_TRACE(box);
    const bool wasChecked = form_->CheckBoxChecked(box);
    // A flag of another box, set wrongly, shows that all twenty are rewritten.
    const int other = box % kBoxCount;  // box N+1's flag, 0-based
    SharedState.DisplayItem[other] = !form_->CheckBoxChecked(other + 1);
    SendMessageW(CheckBox(Form(), box), BM_CLICK, 0, 0);
    PumpMessages();
    EXPECT_EQ(form_->CheckBoxChecked(box), !wasChecked);
    EXPECT_EQ(Flags(), BoxStates());
  }
  // The space bar on a focused box goes the same way.
  HWND box3 = CheckBox(Form(), 3);
  SetFocus(box3);
  SharedState.DisplayItem[0] = !form_->CheckBoxChecked(1);
  PressKey(box3, VK_SPACE);
  EXPECT_FALSE(form_->CheckBoxChecked(3));
  EXPECT_EQ(Flags(), BoxStates());
}

TEST_F(MainWindowTest, SettingABoxRunsTheClickHandlerOnlyWhenItsStateChanges) {
  // The present state: nothing runs, so a wrong flag stays wrong.
  SharedState.DisplayItem[10] = false;
  form_->SetCheckBoxChecked(3, true);
  EXPECT_FALSE(SharedState.DisplayItem[10]);
  // A change: all twenty are copied.
  form_->SetCheckBoxChecked(3, false);
  EXPECT_FALSE(form_->CheckBoxChecked(3));
  EXPECT_FALSE(SendMessageW(CheckBox(Form(), 3), BM_GETCHECK, 0, 0));
  EXPECT_EQ(Flags(), BoxStates());
}

// --- The delay ---------------------------------------------------------------------

TEST_F(MainWindowTest, TheArrowsStepByFiveWithinOneToFiftyAndTheDelayFollows) {
  ASSERT_TRUE(RestoreFromTray());
  EXPECT_EQ(Edit3Text(), L"10");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 10);
  HWND edit = Edit3();
  HWND upDown = UpDown();
  RECT arrows;
  GetClientRect(upDown, &arrows);
  const int middle = arrows.right / 2;
  const int upper = arrows.bottom / 4;
  const int lower = arrows.bottom * 3 / 4;

  struct TStep {
    const char* how;
    std::function<void()> press;
    int position;
  };
  const auto key = [edit](UINT which) { return [edit, which] { PressKey(edit, which); }; };
  const auto click = [upDown, middle](int y) { return [=] { ClickAt(upDown, middle, y); }; };
  const TStep steps[] = {
      {"down key", key(VK_DOWN), 5}, {"down key", key(VK_DOWN), 1}, {"down key", key(VK_DOWN), 1},
      {"up arrow", click(upper), 6}, {"up key", key(VK_UP), 11},    {"down arrow", click(lower), 6},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.how);
    step.press();
    EXPECT_EQ(SharedState.DisplayDelay.load(), step.position);
    EXPECT_EQ(Edit3Text(), std::to_wstring(step.position));
  }
  // Up to the top, and no wrap beyond it.
  for (int press = 0; press < 12; ++press) PressKey(edit, VK_UP);
  EXPECT_EQ(SharedState.DisplayDelay.load(), 50);
  EXPECT_EQ(Edit3Text(), L"50");
}

TEST_F(MainWindowTest, TextThatIsNoWholeNumberFromOneToFiftyKeepsTheLastValidPosition) {
  ASSERT_TRUE(RestoreFromTray());
  HWND edit = Edit3();
  struct TCase {
    const wchar_t* text;
    int delay;
  };
  // Each text replaces the whole box at once, as a paste does.
  const TCase cases[] = {{L"7", 7},  {L"abc", 7}, {L"0", 7}, {L"51", 7},  {L"", 7},
                         {L"-3", 7}, {L"50", 50}, {L"1", 1}, {L"12x", 1}, {L"25", 25}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::Narrow(c.text));
    SetWindowTextW(edit, c.text);
    PumpMessages();
    EXPECT_EQ(SharedState.DisplayDelay.load(), c.delay);
    EXPECT_EQ(SendMessageW(UpDown(), UDM_GETPOS32, 0, 0), c.delay);
  }
  // The arrows go on from the last valid position, whatever the box shows.
  SetWindowTextW(edit, L"abc");
  PressKey(edit, VK_UP);
  EXPECT_EQ(SharedState.DisplayDelay.load(), 30);
  EXPECT_EQ(Edit3Text(), L"30");

  // Typed key by key: every keystroke counts.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  TypeText(edit, L"4");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 4);
  TypeText(edit, L"2");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 42);
  TypeText(edit, L"\b\b");
  EXPECT_EQ(Edit3Text(), L"");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 4);
}

struct TLoadedPosition {
  std::int16_t loaded;
  int shown;
};

class LoadedPositionTest : public MainWindowTest,
                           public ::testing::WithParamInterface<TLoadedPosition> {};

TEST_P(LoadedPositionTest, WaitsForTheFirstShowingAndIsThenBroughtIntoRange) {
  const TLoadedPosition c = GetParam();
  // What loading the settings does: the delay with all its bits, then the position
  // from its low sixteen.
  const std::int32_t loadedDelay = (1 << 16) + c.loaded;
  SharedState.DisplayDelay = loadedDelay;
  form_->SetUpDownPosition(c.loaded);
  PumpMessages();
  // Nothing runs before the first showing, and the box keeps its text.
  EXPECT_EQ(Edit3Text(), L"10");
  EXPECT_EQ(SharedState.DisplayDelay.load(), loadedDelay);
  ASSERT_TRUE(RestoreFromTray());
  EXPECT_EQ(Edit3Text(), std::to_wstring(c.shown));
  EXPECT_EQ(SendMessageW(UpDown(), UDM_GETPOS32, 0, 0), c.shown);
  // From the first showing on, the delay is what the box shows.
  EXPECT_EQ(SharedState.DisplayDelay.load(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Positions, LoadedPositionTest,
                         ::testing::Values(TLoadedPosition{20, 20}, TLoadedPosition{10, 10},
                                           TLoadedPosition{50, 50}, TLoadedPosition{100, 50},
                                           TLoadedPosition{0, 1}, TLoadedPosition{-5, 1}));

TEST_F(MainWindowTest, AfterTheFirstShowingSettingThePositionShowsItAndStoresIt) {
  ASSERT_TRUE(RestoreFromTray());
  form_->SetUpDownPosition(35);
  PumpMessages();
  EXPECT_EQ(Edit3Text(), L"35");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 35);
  form_->SetUpDownPosition(70);
  PumpMessages();
  EXPECT_EQ(Edit3Text(), L"50");
  EXPECT_EQ(SharedState.DisplayDelay.load(), 50);
}

// A change of the system's colours reaches the common controls of both windows only
// through their form; a recording subclass on each control sees it arrive.
std::vector<HWND> colourChangesSeen;

LRESULT CALLBACK RecordColourChange(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR, DWORD_PTR) {
  if (message == WM_SYSCOLORCHANGE) colourChangesSeen.push_back(window);
  return DefSubclassProc(window, message, wParam, lParam);
}

constexpr UINT_PTR kColourRecorderId = 7;

TEST_F(MainWindowTest, AColourSchemeChangeReachesTheCommonControlsOfBothWindows) {
  const HWND statusBar = form_->Control(ControlIndex(L"StatusBar1"));
  const HWND upDown = form_->Control(ControlIndex(L"UpDown1"));
  const HWND aboutButton = about_->Control(L"Button1");
  const std::pair<HWND, HWND> cases[] = {
      {Form(), statusBar}, {Form(), upDown}, {about_->Handle(), aboutButton}};
  for (const auto& [form, control] : cases) {
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(SetWindowSubclass(control, &RecordColourChange, kColourRecorderId, 0));
    colourChangesSeen.clear();
    SendMessageW(form, WM_SYSCOLORCHANGE, 0, 0);
    RemoveWindowSubclass(control, &RecordColourChange, kColourRecorderId);
    EXPECT_EQ(std::count(colourChangesSeen.begin(), colourChangesSeen.end(), control), 1)
        << test::Narrow(test::ClassNameOf(control));
  }
}

}  // namespace
}  // namespace vantorel::main_window_test
