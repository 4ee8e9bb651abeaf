// The main window and its tray icon: the icon added at creation, hiding to the tray
// and coming back, a window that may not take the foreground, Explorer starting
// again, and the icon's removal.
#include "tests/app/main_window_fixture_win.h"

#include <commctrl.h>

#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/display_window_win.h"
#include "app/single_instance_win.h"
#include "core/shared_state.h"

namespace vantorel::main_window_test {
namespace {

// --- Tray and hiding ---------------------------------------------------------------

TEST_F(MainWindowTest, TheTrayIconIsAddedAtCreationWithItsTipImageAndCallback) {
  // The add, then the notification behaviour of the system.
  ASSERT_EQ(notifyCalls.size(), 2u);
  const TNotifyCall& add = notifyCalls[0];
  EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(add.window, TrayWindow());
  EXPECT_EQ(add.window, form_->TrayIcon1.Handle());
  const bool vista = WindowsVistaOrLater();
  // Version 4 shows the standard tooltip only when asked to.
  EXPECT_EQ(add.flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP) |
                           (vista ? static_cast<UINT>(NIF_SHOWTIP) : 0u));
  EXPECT_EQ(notifyCalls[1].message, static_cast<DWORD>(NIM_SETVERSION));
  const UINT version = vista ? NOTIFYICON_VERSION_4 : NOTIFYICON_VERSION;
  EXPECT_EQ(notifyCalls[1].versionOrTimeout, version);
  EXPECT_EQ(form_->TrayIcon1.Version(), version);
  EXPECT_EQ(add.callbackMessage, kTrayCallbackMessage);
  EXPECT_EQ(add.tip, L"Vantorel");
  EXPECT_NE(add.icon, nullptr);
  // The tray window is a hidden top-level window, apart from the main window.
  EXPECT_FALSE(IsWindowVisible(add.window));
  EXPECT_EQ(GetAncestor(add.window, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(add.window, GW_OWNER), nullptr);
  // The image list holds the one 16 by 16 picture.
  EXPECT_EQ(form_->ImageList1.Count(), 1);
  int width = 0;
  int height = 0;
  ImageList_GetIconSize(form_->ImageList1.Handle(), &width, &height);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  // The menu: the check items "Show &display" and "Start with &Windows", a separator,
  // "&Close".
  HMENU menu = form_->PopupMenu1.Handle();
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  const auto itemAt = [menu](int position) {
    wchar_t caption[64] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    item.dwTypeData = caption;
    item.cch = std::size(caption);
    GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item);
    return std::make_tuple(item.fType, item.wID, std::wstring(caption));
  };
  EXPECT_EQ(itemAt(0), std::make_tuple(static_cast<UINT>(MFT_STRING), kShowDisplay1Id,
                                       std::wstring(L"Show &display")));
  EXPECT_EQ(itemAt(1), std::make_tuple(static_cast<UINT>(MFT_STRING), kStartWithWindows1Id,
                                       std::wstring(L"Start with &Windows")));
  EXPECT_EQ(std::get<0>(itemAt(2)), static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(itemAt(3),
            std::make_tuple(static_cast<UINT>(MFT_STRING), kClose1Id, std::wstring(L"&Close")));
}

TEST_F(MainWindowTest, GoToTrayAndMinimiseHideTheWindowAndADoubleClickBringsItBackUnchanged) {
  ASSERT_TRUE(RestoreFromTray());
  SendMessageW(CheckBox(Form(), 2), BM_CLICK, 0, 0);
  SendMessageW(CheckBox(Form(), 17), BM_CLICK, 0, 0);
  SetWindowTextW(Edit3(), L"25");
  PumpMessages();
  const std::vector<bool> selection = BoxStates();
  RECT place;
  GetWindowRect(Form(), &place);

  struct TCase {
    const char* how;
    std::function<void()> hide;
    UINT doubleClick;
  };
  HWND goToTray = Control(L"Button", L"&Go to tray");
  const auto clickGoToTray = [goToTray] { SendMessageW(goToTray, BM_CLICK, 0, 0); };
  const auto minimise = [this] { PostMessageW(Form(), WM_SYSCOMMAND, SC_MINIMIZE, 0); };
  const TCase cases[] = {
      {"go to tray, left", clickGoToTray, WM_LBUTTONDBLCLK},
      {"go to tray, right", clickGoToTray, WM_RBUTTONDBLCLK},
      {"minimise, middle", minimise, WM_MBUTTONDBLCLK},
      {"minimise, left", minimise, WM_LBUTTONDBLCLK},
      // Minimised by the system (all windows at once, say).
      {"system minimise", [this] { ShowWindow(Form(), SW_MINIMIZE); }, WM_LBUTTONDBLCLK}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.how);
    c.hide();
    ASSERT_TRUE(PumpUntil([&] { return !form_->Visible(); }));
    // A single left click, and the button's other messages, do nothing.
    TrayMouse(WM_LBUTTONDOWN);
    TrayMouse(WM_LBUTTONUP);
    TrayMouse(WM_MOUSEMOVE);
    EXPECT_FALSE(form_->Visible());
    ASSERT_TRUE(RestoreFromTray(c.doubleClick));
    EXPECT_FALSE(IsIconic(Form()));
    EXPECT_EQ(BoxStates(), selection);
    EXPECT_EQ(Flags(), selection);
    EXPECT_EQ(Edit3Text(), L"25");
    EXPECT_EQ(SharedState.DisplayDelay.load(), 25);
    RECT now;
    GetWindowRect(Form(), &now);
    EXPECT_TRUE(EqualRect(&now, &place));
  }
  // The icon stayed all along, and nothing was shut down.
  EXPECT_EQ(NotifyCount(NIM_ADD), 1);
  EXPECT_EQ(NotifyCount(NIM_DELETE), 0);
  EXPECT_FALSE(Application.Terminated());
  EXPECT_TRUE(ShutdownCalls().empty());
}

// A restore carried out after a deferral may come when Windows no longer lets the
// program take the foreground: the window is shown all the same, behind others, and
// flashes (caption and taskbar button, until it comes to the front) instead of
// staying unseen. The same for a second start's bring-up and for "Show &display".
TEST_F(MainWindowTest, AWindowThatMayNotComeToTheFrontIsShownAndFlashes) {
  const auto hideAll = [this] {
    form_->Button1Click();
    if (form_->DisplayForm()) form_->DisplayForm()->Hide();
    PumpMessages();
  };
  const auto form = [this] { return Form(); };
  const auto display = [this] { return form_->DisplayForm()->Handle(); };
  struct TCase {
    const char* how;
    std::function<void()> bringUp;
    std::function<HWND()> window;
  };
  const TCase cases[] = {
      {"double-click", [this] { TrayMouse(WM_LBUTTONDBLCLK); }, form},
      {"a second start", [this] { SendMessageW(Form(), BringUpMessage(), 0, 0); }, form},
      {"Show display", [this] { form_->ShowDisplay1Click(); }, display},
  };
  for (const TCase& c : cases) {
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(std::string(c.how) + (refused ? ", refused" : ", let"));
      hideAll();
      PretendForeground(refused);
      c.bringUp();
      PumpMessages();
      const HWND window = c.window();
      EXPECT_TRUE(IsWindowVisible(window));
      ASSERT_FALSE(foregroundAsked.empty());
      EXPECT_EQ(foregroundAsked.back(), window);
      if (!refused) {
        EXPECT_TRUE(flashes.empty());
        continue;
      }
      ASSERT_EQ(flashes.size(), 1u);
      EXPECT_EQ(flashes[0].cbSize, static_cast<UINT>(sizeof(FLASHWINFO)));
      EXPECT_EQ(flashes[0].hwnd, window);
      EXPECT_EQ(flashes[0].dwFlags, static_cast<DWORD>(FLASHW_ALL | FLASHW_TIMERNOFG));
    }
  }
}

TEST_F(MainWindowTest, TaskbarCreatedAddsTheIconAgain) {
  ASSERT_EQ(NotifyCount(NIM_ADD), 1);
  // Broadcast, as Explorer does when it starts again.
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_TRUE(PumpUntil([] { return NotifyCount(NIM_ADD) == 2; }));
  EXPECT_EQ(notifyCalls.back().window, TrayWindow());
  EXPECT_EQ(notifyCalls.back().tip, L"Vantorel");
  EXPECT_NE(notifyCalls.back().icon, nullptr);
}

// Run elevated, the program still hears the registered messages that ordinary
// processes send it: Explorer's TaskbarCreated on the tray window, a second start's
// bring-up on the main window.
TEST_F(MainWindowTest, TheRegisteredMessagesAreLetInFromLowerIntegrity) {
  const std::set<std::pair<HWND, UINT>> expected{
      {TrayWindow(), RegisterWindowMessageW(L"TaskbarCreated")}, {Form(), BringUpMessage()}};
  EXPECT_EQ(allowedMessages, expected);
}

TEST_F(MainWindowTest, TheIconIsRemovedWhenTheWindowGoesAway) {
  HWND tray = TrayWindow();
  Form1 = nullptr;
  Form3 = nullptr;
  about_.reset();
  form_.reset();
  ASSERT_EQ(NotifyCount(NIM_DELETE), 1);
  EXPECT_EQ(notifyCalls.back().window, tray);
  EXPECT_EQ(notifyCalls.back().id, kTrayIconId);
  EXPECT_FALSE(IsWindow(tray));
}

// TaskbarCreated comes when Explorer has started again and lost every icon, but may
// also come while the shell still has ours (a broadcast of another origin): the add
// is refused then. Either way the icon is up afterwards, tracked, and deleted at the
// end, so that no ghost of it stays.
class TaskbarCreatedTest : public MainWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TaskbarCreatedTest, TheIconIsUpAfterwardsAndStillDeletedAtTheEnd) {
  const bool explorerRestarted = GetParam();
  HWND tray = TrayWindow();
  ASSERT_EQ(shellIcons.size(), 1u);
  if (explorerRestarted) shellIcons.clear();
  const int versionsSet = NotifyCount(NIM_SETVERSION);
  SendMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(shellIcons.size(), 1u);
  // The shell forgets the notification behaviour with the icon: asked for again.
  EXPECT_EQ(NotifyCount(NIM_SETVERSION), versionsSet + 1);
  EXPECT_EQ(notifyCalls.back().message, static_cast<DWORD>(NIM_SETVERSION));
  EXPECT_TRUE(form_->TrayIcon1.Visible());
  EXPECT_EQ(notifyCalls.back().tip, L"Vantorel");
  EXPECT_NE(notifyCalls.back().icon, nullptr);

  Form1 = nullptr;
  Form3 = nullptr;
  about_.reset();
  form_.reset();
  EXPECT_TRUE(shellIcons.empty()) << "a ghost icon stays";
  EXPECT_FALSE(IsWindow(tray));
}

INSTANTIATE_TEST_SUITE_P(MainWindow, TaskbarCreatedTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ExplorerRestarted" : "IconStillThere";
                         });

}  // namespace
}  // namespace vantorel::main_window_test
