// The display window: "Show &display" in the tray menu, and the rows as the display
// shows them, cell for cell, lit, and blank while the display is taken down.
#include "tests/app/main_window_fixture_win.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "app/display_window_win.h"
#include "core/display_mirror_win.h"

namespace vantorel::main_window_test {
namespace {

// --- The display window ----------------------------------------------------------------

// The text of a display window's child, as WM_GETTEXT answers.
std::wstring ChildText(HWND window, int id) {
  wchar_t text[64] = {};
  const LRESULT length = SendMessageW(GetDlgItem(window, id), WM_GETTEXT, std::size(text),
                                      reinterpret_cast<LPARAM>(text));
  return std::wstring(text, static_cast<std::size_t>(length));
}

// "Show &display": unticked until the window is shown, made at the first pick; ticked
// while it shows; its close box, Escape and a second pick only hide it.
TEST_F(MainWindowTest, ShowDisplayTogglesTheDisplayWindowTickedWhileItShows) {
  TVisit visit = VisitTrayMenu(false, kShowDisplay1Id);
  ASSERT_TRUE(visit.opened);
  EXPECT_FALSE(visit.ticked);
  EXPECT_EQ(form_->DisplayForm(), nullptr);

  visit = VisitTrayMenu(true, kShowDisplay1Id);
  ASSERT_TRUE(visit.opened);
  EXPECT_EQ(visit.error, L"");
  PumpMessages();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  const HWND display = form_->DisplayForm()->Handle();
  EXPECT_TRUE(IsWindowVisible(display));
  // The main window stays in the tray.
  EXPECT_FALSE(form_->Visible());
  EXPECT_TRUE(VisitTrayMenu(false, kShowDisplay1Id).ticked);

  SendMessageW(display, WM_CLOSE, 0, 0);
  PumpMessages();
  EXPECT_FALSE(IsWindowVisible(display));
  EXPECT_TRUE(IsWindow(display));
  EXPECT_FALSE(Application.Terminated());
  EXPECT_FALSE(VisitTrayMenu(false, kShowDisplay1Id).ticked);

  VisitTrayMenu(true, kShowDisplay1Id);
  PumpMessages();
  EXPECT_EQ(form_->DisplayForm()->Handle(), display);
  EXPECT_TRUE(IsWindowVisible(display));
  VisitTrayMenu(true, kShowDisplay1Id);
  PumpMessages();
  EXPECT_FALSE(IsWindowVisible(display));
  EXPECT_FALSE(Application.Terminated());

  // Escape closes it as its close box does.
  form_->ShowDisplay1Click();
  ASSERT_TRUE(IsWindowVisible(display));
  PressKey(display, VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(display));
  EXPECT_FALSE(Application.Terminated());

  // Minimised, it is still shown (its taskbar button): a pick hides it, and the next
  // brings it up again, not minimised.
  form_->ShowDisplay1Click();
  ShowWindow(display, SW_MINIMIZE);
  PumpMessages();
  EXPECT_TRUE(VisitTrayMenu(false, kShowDisplay1Id).ticked);
  form_->ShowDisplay1Click();
  EXPECT_FALSE(IsWindowVisible(display));
  form_->ShowDisplay1Click();
  PumpMessages();
  EXPECT_TRUE(IsWindowVisible(display));
  EXPECT_FALSE(IsIconic(display));
}

// The rows are the lines' first sixteen Windows-1252 bytes as characters (the degree
// sign, the euro sign), blank cells after a shorter line and for a control byte; the
// reason shows under them. Lines handed over before the window existed show at once.
TEST_F(MainWindowTest, TheDisplayWindowShowsTheLatestLinesCellForCell) {
  PostFromAnotherThread("Digital sensor 14 and more", kValueLine, "");
  form_->ShowDisplay1Click();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  const HWND display = form_->DisplayForm()->Handle();
  EXPECT_EQ(ChildText(display, kDisplayRow1Id), L"Digital sensor 1");
  EXPECT_EQ(ChildText(display, kDisplayRow2Id), L"45.5 \u00B0C         ");
  EXPECT_EQ(ChildText(display, kDisplayReasonId), L"");

  PostFromAnotherThread("\x80 5\x80", "tab\there", "Cannot write to VFD");
  EXPECT_TRUE(
      PumpUntil([&] { return ChildText(display, kDisplayReasonId) == L"Cannot write to VFD"; }));
  EXPECT_EQ(ChildText(display, kDisplayRow1Id), L"\u20AC 5\u20AC            ");
  EXPECT_EQ(ChildText(display, kDisplayRow2Id), L"tab here        ");
  EXPECT_EQ(form_->DisplayForm()->RowText(1), L"tab here        ");

  PostFromAnotherThread("Water in", "", "");
  EXPECT_TRUE(PumpUntil([&] { return ChildText(display, kDisplayReasonId).empty(); }));
  EXPECT_EQ(ChildText(display, kDisplayRow1Id), L"Water in        ");
  EXPECT_EQ(ChildText(display, kDisplayRow2Id), L"                ");
}

// Which of a row's sixteen cells are lit, drawn into a bitmap of its own as the window
// draws the row.
std::vector<bool> LitCells(HWND display, int id) {
  const HWND row = GetDlgItem(display, id);
  RECT client;
  GetClientRect(row, &client);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  item.CtlID = static_cast<UINT>(id);
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = row;
  item.hDC = dc;
  item.rcItem = client;
  SendMessageW(display, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
  std::vector<bool> lit(16, false);
  // At 96 pixels per inch a cell is 14 pixels wide with 2 between cells.
  for (int x = 0; x < client.right; ++x) {
    for (int y = 0; y < client.bottom; ++y) {
      const COLORREF pixel = GetPixel(dc, x, y);
      if (GetGValue(pixel) > 128 && x / 16 < 16) lit[static_cast<std::size_t>(x / 16)] = true;
    }
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return lit;
}

TEST_F(MainWindowTest, TheDisplayWindowLightsTheCellsThatHoldAGlyph) {
  ASSERT_EQ(ScreenPixelsPerInch(), 96);
  PostFromAnotherThread(std::string("ab d\x01") + "f", kValueLine, "");
  form_->ShowDisplay1Click();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  const HWND display = form_->DisplayForm()->Handle();
  std::vector<bool> upper(16, false);
  upper[0] = upper[1] = upper[3] = upper[5] = true;
  EXPECT_EQ(LitCells(display, kDisplayRow1Id), upper);
  std::vector<bool> lower(16, false);
  for (int column : {0, 1, 2, 3, 5, 6}) lower[static_cast<std::size_t>(column)] = true;
  EXPECT_EQ(LitCells(display, kDisplayRow2Id), lower);
}

// While the display is taken down (here for sleep) it is blank, and so are the rows;
// the lines of a worker that is stopping do not reach them.
TEST_F(MainWindowTest, TheDisplayWindowIsBlankWhileTheDisplayIsTakenDown) {
  PostFromAnotherThread("Water in", kValueLine, "");
  form_->ShowDisplay1Click();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  const HWND display = form_->DisplayForm()->Handle();
  ASSERT_EQ(ChildText(display, kDisplayRow1Id), L"Water in        ");
  SendMessageW(Form(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  EXPECT_TRUE(PumpUntil([&] { return ChildText(display, kDisplayRow1Id) == L"                "; }));
  EXPECT_EQ(ChildText(display, kDisplayRow2Id), L"                ");
  PostFromAnotherThread("late", "lines", "");
  PumpMessages();
  EXPECT_EQ(ChildText(display, kDisplayRow1Id), L"                ");
  SendMessageW(Form(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
}

}  // namespace
}  // namespace vantorel::main_window_test
