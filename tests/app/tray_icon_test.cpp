// The tray icon on its own, on each system it meets: the size of the data it tells
// the shell, the notification behaviour, the keyboard and the menu, the tip and the
// notification, and the adds the shell refuses.
#include "tests/app/main_window_fixture_win.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::main_window_test {
namespace {

// The clock of the tray icon's retries.
DWORD fakeNow = 0;
DWORD WINAPI FakeTickCount() { return fakeNow; }

// What the tray icon tells the shell is sized for the system: Windows XP refuses the
// full NOTIFYICONDATAW of later systems. The real shell takes the XP-sized one too.
bool pretendVistaOrLater = true;
bool PretendedSystem() { return pretendVistaOrLater; }

TEST(TrayIconDataTest, TheIconDataHasTheSizeTheSystemTakes) {
  struct TCase {
    const char* system;
    bool vistaOrLater;
    DWORD size;
  };
  const TCase cases[] = {{"Windows XP", false, NOTIFYICONDATAW_V3_SIZE},
                         {"Vista and later", true, sizeof(NOTIFYICONDATAW)}};
  const test::TScopedSeams traySeams(TTrayIcon::Seams);
  TTrayIcon::Seams.SystemIsVistaOrLater = &PretendedSystem;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.system);
    pretendVistaOrLater = c.vistaOrLater;
    {
      // Recorded: add, modify, delete.
      notifyCalls.clear();
      shellIcons.clear();
      refuseAdds = 0;
      TTrayIcon::Seams.ShellNotifyIcon = &FakeNotifyIcon;
      TTrayIcon tray;
      ASSERT_TRUE(tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      ASSERT_TRUE(tray.Show(L"Vantorel 2", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      tray.Hide();
      ASSERT_EQ(notifyCalls.size(), 4u);
      EXPECT_EQ(notifyCalls[0].message, static_cast<DWORD>(NIM_ADD));
      EXPECT_EQ(notifyCalls[1].message, static_cast<DWORD>(NIM_SETVERSION));
      EXPECT_EQ(notifyCalls[2].message, static_cast<DWORD>(NIM_MODIFY));
      EXPECT_EQ(notifyCalls[3].message, static_cast<DWORD>(NIM_DELETE));
      for (const TNotifyCall& call : notifyCalls) EXPECT_EQ(call.size, c.size);
    }
    {
      // The real shell.
      TTrayIcon::Seams.ShellNotifyIcon = &Shell_NotifyIconW;
      TTrayIcon tray;
      EXPECT_TRUE(tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))),
                            nullptr, nullptr));
      EXPECT_TRUE(tray.Visible());
      // XP's size holds the notification's fields: the shell takes one of that size.
      EXPECT_TRUE(tray.ShowBalloon(L"Hardware error:", L"Overheating"));
    }
  }
}

// At logon the shell may be too busy to take the icon.
TEST_F(MainWindowTest, AnIconTheShellRefusesIsTriedAgainEverySecondUntilItIsIn) {
  refuseAdds = 2;
  TTrayIcon tray;
  EXPECT_FALSE(
      tray.Show(L"At logon", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), nullptr, {}));
  EXPECT_FALSE(tray.Visible());
  // Two refusals, then the third add (two seconds on) is taken.
  ASSERT_TRUE(PumpUntil([&] { return tray.Visible(); }, 10000));
  EXPECT_EQ(NotifyCount(NIM_ADD, tray.Handle()), 3);
  EXPECT_EQ(shellIcons.count({tray.Handle(), kTrayIconId}), 1u);
  // Once in, the retries are over.
  SendMessageW(tray.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  EXPECT_EQ(NotifyCount(NIM_ADD, tray.Handle()), 3);
}

TEST_F(MainWindowTest, TheRetriesEndAfterAMinuteAndTaskbarCreatedStillAddsTheIcon) {
  TTrayIcon::Seams.TickCount = &FakeTickCount;
  fakeNow = 0xFFFFF000;  // the clock wraps during the minute
  refuseAdds = 1000;
  TTrayIcon tray;
  EXPECT_FALSE(
      tray.Show(L"At logon", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), nullptr, {}));
  // The timer's ticks, each a second on: every one tries again within the minute.
  constexpr int kTicksInAMinute = 59;
  for (int tick = 1; tick <= kTicksInAMinute; ++tick) {
    fakeNow += kTrayAddRetryIntervalMs;
    SendMessageW(tray.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  }
  EXPECT_EQ(NotifyCount(NIM_ADD, tray.Handle()), 1 + kTicksInAMinute);
  // A minute is up: no more tries.
  fakeNow += kTrayAddRetryIntervalMs;
  SendMessageW(tray.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  fakeNow += kTrayAddRetryIntervalMs;
  SendMessageW(tray.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  EXPECT_EQ(NotifyCount(NIM_ADD, tray.Handle()), 1 + kTicksInAMinute);
  EXPECT_FALSE(tray.Visible());
  // Explorer comes at last.
  refuseAdds = 0;
  SendMessageW(tray.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(tray.Visible());
  tray.Hide();
  EXPECT_EQ(shellIcons.count({tray.Handle(), kTrayIconId}), 0u);
}

// --- The icon from the keyboard ------------------------------------------------------

// Watches for the popup menus of this process on a thread of its own: each one seen is
// noted with its place and closed with Escape.
class TMenuWatch {
 public:
  TMenuWatch()
      : thread_([this] {
          while (!stop_) {
            HWND menu = OwnTopLevelWindow(L"#32768");
            if (!menu || !IsWindowVisible(menu)) {
              Sleep(5);
              continue;
            }
            RECT place;
            GetWindowRect(menu, &place);
            {
              std::lock_guard<std::mutex> guard(lock_);
              places_.push_back({place.left, place.top});
            }
            PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
            test::WaitUntil([menu] { return !IsWindowVisible(menu); }, kMenuTimeoutMs);
          }
        }) {}
  ~TMenuWatch() {
    stop_ = true;
    thread_.join();
  }
  std::vector<POINT> Places() const {
    std::lock_guard<std::mutex> guard(lock_);
    return places_;
  }

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<POINT> places_;
  std::thread thread_;
};

// Where Windows 7 and later say the icon is; nothing where the system has no such call.
RECT fakeIconPlace{};
HRESULT WINAPI FakeIconRect(const NOTIFYICONIDENTIFIER* icon, RECT* place) {
  if (!icon || icon->cbSize != sizeof(*icon) || icon->uID != kTrayIconId) return E_INVALIDARG;
  *place = fakeIconPlace;
  return S_OK;
}
TTrayIcon::TIconRect FindFakeIconRect() { return &FakeIconRect; }
TTrayIcon::TIconRect FindNoIconRect() { return nullptr; }

struct TSystemCase {
  const char* name;
  bool vistaOrLater;
  bool windows7OrLater;
  TTrayIcon::TFindIconRect findIconRect;
  UINT version;  // what the icon should get
  DWORD size;
};
const TSystemCase kSystems[] = {
    {"WindowsXP", false, false, &FindNoIconRect, NOTIFYICON_VERSION, NOTIFYICONDATAW_V3_SIZE},
    {"Vista", true, false, &FindNoIconRect, NOTIFYICON_VERSION_4, sizeof(NOTIFYICONDATAW)},
    {"Windows7", true, true, &FindFakeIconRect, NOTIFYICON_VERSION_4, sizeof(NOTIFYICONDATAW)},
};

// Named in the test's messages by its system.
void PrintTo(const TSystemCase& system, std::ostream* out) { *out << system.name; }

bool pretendVista = true;
bool pretend7 = true;
bool PretendVista() { return pretendVista; }
bool Pretend7() { return pretend7; }

// A tray icon of its own on a pretended system, with a one-item menu and a count of
// restores, against the recording shell.
class TrayIconOnSystemTest : public ::testing::TestWithParam<TSystemCase> {
 protected:
  void SetUp() override {
    const TSystemCase& system = GetParam();
    pretendVista = system.vistaOrLater;
    pretend7 = system.windows7OrLater;
    TTrayIcon::Seams.SystemIsVistaOrLater = &PretendVista;
    TTrayIcon::Seams.SystemIsWindows7OrLater = &Pretend7;
    TTrayIcon::Seams.FindIconRect = system.findIconRect;
    TTrayIcon::Seams.ShellNotifyIcon = &FakeNotifyIcon;
    notifyCalls.clear();
    shellIcons.clear();
    refuseAdds = 0;
    newestVersion = NOTIFYICON_VERSION_4;
    fakeIconPlace = {400, 300, 416, 316};
    PretendForeground(false);
    // No main form of an earlier case: the icon stands alone.
    Application = TApplication();
    menu_.AddItem(1, L"&Item", [this] { ++picks_; });
  }
  void TearDown() override { tray_.Hide(); }
  bool ShowIcon() {
    return tray_.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), &menu_,
                      [this] { ++restores_; });
  }
  // The shell's messages for one gesture, each handled before the next comes.
  void Gesture(std::initializer_list<UINT> events, POINT anchor = {}) {
    for (UINT event : events) {
      PostTrayEvent(tray_.Handle(), tray_.Version(), event, anchor);
      PumpMessages();
    }
  }

  // Put back after the case; the icon is gone by then.
  test::TScopedSeams<TTrayIcon::TSeams> traySeams_{TTrayIcon::Seams};
  TPopupMenu menu_;
  TTrayIcon tray_;
  int restores_ = 0;
  int picks_ = 0;
};

TEST_P(TrayIconOnSystemTest, TheIconAsksForTheSystemsNotificationBehaviourAfterEachAdd) {
  ASSERT_TRUE(ShowIcon());
  EXPECT_EQ(tray_.Version(), GetParam().version);
  ASSERT_EQ(NotifyCount(NIM_SETVERSION), 1);
  for (const TNotifyCall& call : notifyCalls) EXPECT_EQ(call.size, GetParam().size);
  // A shell of Vista or later that refuses version 4 still gets 3; one that takes
  // neither leaves the oldest behaviour, with its layout of the callback.
  for (const UINT newest : {static_cast<UINT>(NOTIFYICON_VERSION), 0u}) {
    SCOPED_TRACE(newest);
    newestVersion = newest;
    shellIcons.clear();
    SendMessageW(tray_.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(tray_.Version(), newest);
    restores_ = 0;
    Gesture({WM_LBUTTONDBLCLK});
    EXPECT_EQ(restores_, 1);
  }
}

TEST_P(TrayIconOnSystemTest, EnterOrSpaceRestoresAndASingleClickDoesNothing) {
  ASSERT_TRUE(ShowIcon());
  struct TCase {
    const char* gesture;
    std::vector<UINT> events;
    int restores;
  };
  const TCase cases[] = {
      {"single left click", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_MOUSEMOVE}, 0},
      {"space", {NIN_KEYSELECT}, 1},
      // Enter sends two.
      {"enter", {NIN_KEYSELECT, NIN_KEYSELECT}, 2},
      {"enter on the icon the mouse selected", {NIN_SELECT}, 1},
      {"left double-click",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONDBLCLK, WM_LBUTTONUP, NIN_SELECT},
       1},
      {"right double-click", {WM_RBUTTONDBLCLK}, 1},
      {"middle double-click", {WM_MBUTTONDBLCLK}, 1},
      {"a single click, then space", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, NIN_KEYSELECT}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.gesture);
    restores_ = 0;
    for (UINT event : c.events) Gesture({event});
    EXPECT_EQ(restores_, c.restores);
  }
  EXPECT_EQ(picks_, 0);
}

// The right button's release opens the menu at the pointer, once, and leaves the
// keyboard alone; the menu keys open it at the icon and give the keyboard's focus
// back to the notification area when it closes.
TEST_P(TrayIconOnSystemTest, TheMenuOpensAtThePointerForTheMouseAndAtTheIconForTheKeys) {
  ASSERT_TRUE(ShowIcon());
  const POINT anchor{300, 200};
  POINT pointer{};
  std::vector<POINT> places;
  {
    TMenuWatch watch;
    GetCursorPos(&pointer);
    Gesture({WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}, pointer);
    places = watch.Places();
  }
  ASSERT_EQ(places.size(), 1u) << "one menu for one right click";
  EXPECT_EQ(places[0].x, pointer.x);
  EXPECT_EQ(places[0].y, pointer.y);
  EXPECT_EQ(NotifyCount(NIM_SETFOCUS), 0);

  // Shift+F10 or the menu key.
  {
    TMenuWatch watch;
    Gesture({WM_CONTEXTMENU}, anchor);
    places = watch.Places();
  }
  ASSERT_EQ(places.size(), 1u);
  POINT expected = pointer;  // XP: no anchor, no place of the icon
  if (GetParam().version == NOTIFYICON_VERSION_4) expected = anchor;
  EXPECT_EQ(places[0].x, expected.x);
  EXPECT_EQ(places[0].y, expected.y);
  ASSERT_EQ(NotifyCount(NIM_SETFOCUS), 1);
  EXPECT_EQ(notifyCalls.back().message, static_cast<DWORD>(NIM_SETFOCUS));
  EXPECT_EQ(notifyCalls.back().window, tray_.Handle());
  EXPECT_EQ(notifyCalls.back().id, kTrayIconId);
  EXPECT_EQ(restores_, 0);
  EXPECT_EQ(picks_, 0);
}

// A menu opened without the foreground would not close at a click elsewhere: where
// Windows refuses the foreground (the shell's grant has lapsed by the time a deferred
// menu runs) it stays shut, and the next click or key, which Windows lets take the
// foreground, opens it.
TEST_P(TrayIconOnSystemTest, AMenuThatCannotTakeTheForegroundStaysShutUntilTheNextClick) {
  ASSERT_TRUE(ShowIcon());
  struct TCase {
    const char* gesture;
    std::vector<UINT> events;
  };
  const TCase cases[] = {
      {"right click", {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
      {"menu key", {WM_CONTEXTMENU}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.gesture);
    for (const bool refused : {true, false}) {
      SCOPED_TRACE(refused ? "refused" : "let");
      PretendForeground(refused);
      notifyCalls.clear();
      std::vector<POINT> places;
      {
        TMenuWatch watch;
        for (UINT event : c.events) Gesture({event}, POINT{300, 200});
        places = watch.Places();
      }
      EXPECT_EQ(places.size(), refused ? 0u : 1u);
      EXPECT_EQ(foregroundAsked, std::vector<HWND>{tray_.Handle()});
      // A menu that did not open gives nothing back to the notification area.
      if (refused) {
        EXPECT_EQ(NotifyCount(NIM_SETFOCUS), 0);
      }
      EXPECT_TRUE(flashes.empty());
    }
  }
  EXPECT_EQ(picks_, 0);
  EXPECT_EQ(restores_, 0);
}

// Version 3 on a system that can say where the icon is (a Vista or later shell that
// refused version 4): the menu key opens the menu at the icon's middle.
TEST(TrayIconMenuPlaceTest, WithoutAnAnchorTheMenuOpensWhereTheSystemSaysTheIconIs) {
  const test::TScopedSeams traySeams(TTrayIcon::Seams);
  TTrayIcon::Seams.ShellNotifyIcon = &FakeNotifyIcon;
  TTrayIcon::Seams.FindIconRect = &FindFakeIconRect;
  notifyCalls.clear();
  shellIcons.clear();
  refuseAdds = 0;
  newestVersion = NOTIFYICON_VERSION;
  fakeIconPlace = {400, 300, 416, 316};
  TPopupMenu menu;
  menu.AddItem(1, L"&Item", [] {});
  TTrayIcon tray;
  ASSERT_TRUE(
      tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), &menu, {}));
  ASSERT_EQ(tray.Version(), static_cast<UINT>(NOTIFYICON_VERSION));
  std::vector<POINT> places;
  {
    TMenuWatch watch;
    PostTrayEvent(tray.Handle(), tray.Version(), WM_CONTEXTMENU);
    PumpMessages();
    places = watch.Places();
  }
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].x, 408);
  EXPECT_EQ(places[0].y, 308);
  tray.Hide();
  newestVersion = NOTIFYICON_VERSION_4;
}

// --- Tip and notification -------------------------------------------------------------

// What reaches the shell for a tip and a notification on each system: XP's size of the
// data (which holds the notification's fields), the warning icon, the user's quiet
// time respected where Windows has it, no sound turned off (the system's settings
// decide), the texts cut to their fields.
TEST_P(TrayIconOnSystemTest, TheTipAndTheNotificationReachTheShellSizedForTheSystem) {
  ASSERT_TRUE(ShowIcon());
  notifyCalls.clear();
  tray_.SetTip(L"Vantorel\nNo contact with T-Balancer");
  tray_.SetTip(L"Vantorel\nNo contact with T-Balancer");  // unchanged: not told again
  ASSERT_EQ(notifyCalls.size(), 1u);
  const UINT showTip = GetParam().version == NOTIFYICON_VERSION_4 ? NIF_SHOWTIP : 0;
  EXPECT_EQ(notifyCalls[0].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(notifyCalls[0].flags, NIF_TIP | showTip);
  EXPECT_EQ(notifyCalls[0].tip, L"Vantorel\nNo contact with T-Balancer");
  EXPECT_EQ(notifyCalls[0].size, GetParam().size);

  EXPECT_TRUE(tray_.ShowBalloon(L"Hardware error:", L"Overheating"));
  ASSERT_EQ(notifyCalls.size(), 2u);
  const TNotifyCall& balloon = notifyCalls[1];
  EXPECT_EQ(balloon.message, static_cast<DWORD>(NIM_MODIFY));
  // The notification carries the tip too: version 4 would hide it otherwise.
  EXPECT_EQ(balloon.flags, NIF_INFO | NIF_TIP | showTip);
  EXPECT_EQ(balloon.tip, L"Vantorel\nNo contact with T-Balancer");
  EXPECT_EQ(balloon.size, GetParam().size);
  EXPECT_EQ(balloon.infoTitle, L"Hardware error:");
  EXPECT_EQ(balloon.info, L"Overheating");
  EXPECT_EQ(balloon.infoFlags, static_cast<DWORD>(NIIF_WARNING) |
                                   (GetParam().windows7OrLater ? NIIF_RESPECT_QUIET_TIME : 0u));
  EXPECT_EQ(balloon.versionOrTimeout, kTrayBalloonTimeoutMs);

  // Texts longer than the fields: cut, and always ended.
  tray_.SetTip(std::wstring(200, L't'));
  tray_.ShowBalloon(std::wstring(100, L'h'), std::wstring(300, L'i'));
  ASSERT_EQ(notifyCalls.size(), 4u);
  EXPECT_EQ(notifyCalls[2].tip, std::wstring(127, L't'));
  EXPECT_EQ(notifyCalls[3].infoTitle, std::wstring(63, L'h'));
  EXPECT_EQ(notifyCalls[3].info, std::wstring(255, L'i'));
}

// Version 4 hides the standard tooltip after any add or modify that does not ask for
// it (NIF_SHOWTIP), and the tip is told again only when it changes: every add and
// every modify carries the tip, and asks for it to show where version 4 is to be
// asked for (an add) or is in force (a modify); never on XP, which has no such flag.
// Also where a shell of Vista or later takes only version 3.
TEST_P(TrayIconOnSystemTest, EveryAddAndModifyCarriesTheTipAndShowsItUnderVersion4) {
  const std::wstring kAlarmTip = L"Vantorel\nHardware error: Overheating";
  for (const UINT newest :
       {static_cast<UINT>(NOTIFYICON_VERSION_4), static_cast<UINT>(NOTIFYICON_VERSION)}) {
    SCOPED_TRACE(newest);
    newestVersion = newest;
    notifyCalls.clear();
    shellIcons.clear();
    const bool version4 = GetParam().vistaOrLater && newest == NOTIFYICON_VERSION_4;
    TTrayIcon tray;
    const auto show = [&tray] {
      tray.Show(L"Vantorel", TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION))), nullptr, {});
    };
    const auto taskbarCreated = [&tray] {
      SendMessageW(tray.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    };
    struct TStep {
      const char* what;
      std::function<void()> act;
      std::wstring tip;  // the tip each of the step's adds and modifies carries
    };
    const TStep steps[] = {
        {"the add", show, L"Vantorel"},
        {"a trouble in the tip", [&] { tray.SetTip(kAlarmTip); }, kAlarmTip},
        {"the notification", [&] { tray.ShowBalloon(L"Hardware error:", L"Overheating"); },
         kAlarmTip},
        {"the same tip, not told", [&] { tray.SetTip(kAlarmTip); }, kAlarmTip},
        {"the notification taken away", [&] { tray.RemoveBalloon(); }, kAlarmTip},
        {"the tip back", [&] { tray.SetTip(L"Vantorel"); }, L"Vantorel"},
        {"shown again", show, L"Vantorel"},
        {"TaskbarCreated, the icon still there", taskbarCreated, L"Vantorel"},
        {"TaskbarCreated after a restart of Explorer",
         [&] {
           shellIcons.clear();
           taskbarCreated();
         },
         L"Vantorel"},
        {"a notification after it", [&] { tray.ShowBalloon(L"Hardware error:", L"Flow error"); },
         L"Vantorel"},
    };
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.what);
      const std::size_t from = notifyCalls.size();
      step.act();
      const std::vector<TNotifyCall> calls(notifyCalls.begin() + static_cast<std::ptrdiff_t>(from),
                                           notifyCalls.end());
      for (const TNotifyCall& call : calls) {
        if (call.message != NIM_ADD && call.message != NIM_MODIFY) continue;
        const bool asksForIt = call.message == NIM_ADD ? GetParam().vistaOrLater : version4;
        EXPECT_EQ(call.flags & (NIF_TIP | NIF_SHOWTIP), NIF_TIP | (asksForIt ? NIF_SHOWTIP : 0u))
            << Describe(calls);
        EXPECT_EQ(call.tip, step.tip) << Describe(calls);
      }
    }
    EXPECT_EQ(tray.Version(), GetParam().vistaOrLater ? newest : NOTIFYICON_VERSION);
    EXPECT_EQ(Notifications().size(), 2u) << Describe(notifyCalls);
    EXPECT_EQ(Removals().size(), 1u) << Describe(notifyCalls);
    tray.Hide();
  }
}

// A notification raised while the shell does not have the icon (busy at logon) shows
// once the add goes through; the tip set meanwhile comes with the add.
TEST_P(TrayIconOnSystemTest, ANotificationWaitsForTheShellToTakeTheIcon) {
  refuseAdds = 1;
  EXPECT_FALSE(ShowIcon());
  EXPECT_FALSE(tray_.ShowBalloon(L"Hardware error:", L"Flow error"));
  tray_.SetTip(L"Vantorel\nHardware error: Flow error");
  EXPECT_TRUE(Modifies(NIF_INFO).empty());
  SendMessageW(tray_.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  ASSERT_TRUE(tray_.Visible());
  EXPECT_EQ(notifyCalls[notifyCalls.size() - 3].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(notifyCalls[notifyCalls.size() - 3].tip, L"Vantorel\nHardware error: Flow error");
  const std::vector<TNotifyCall> balloons = Modifies(NIF_INFO);
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].info, L"Flow error");
  // Shown once: an Explorer restart brings the icon back, not the notification.
  shellIcons.clear();
  SendMessageW(tray_.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(Modifies(NIF_INFO).size(), 1u);
}

// An alarm that ends before the shell takes the icon leaves nothing to show or remove.
TEST_P(TrayIconOnSystemTest, ANotificationRemovedBeforeTheShellTakesTheIconIsNeverShown) {
  refuseAdds = 1;
  EXPECT_FALSE(ShowIcon());
  EXPECT_FALSE(tray_.ShowBalloon(L"Hardware error:", L"Flow error"));
  tray_.RemoveBalloon();
  SendMessageW(tray_.Handle(), WM_TIMER, kTrayAddRetryTimerId, 0);
  ASSERT_TRUE(tray_.Visible());
  EXPECT_TRUE(Modifies(NIF_INFO).empty()) << Describe(notifyCalls);
}

INSTANTIATE_TEST_SUITE_P(Systems, TrayIconOnSystemTest, ::testing::ValuesIn(kSystems),
                         [](const ::testing::TestParamInfo<TSystemCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vantorel::main_window_test
