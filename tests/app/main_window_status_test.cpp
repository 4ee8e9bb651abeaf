// What the worker's passes tell the window: the status bar's two panels, the tray
// icon's tip and the notification of an alarm, a display call that hangs, and the
// whole way from the fan-controller stand-in through a running worker.
#include "tests/app/main_window_fixture_win.h"

#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/display_window_win.h"
#include "core/shared_state.h"
#include "core/status_win.h"
#include "tbalancer/item_table.h"
#include "vfd/Unit2.h"
#include "vfd/vfd_library.h"

namespace vantorel::main_window_test {
namespace {

// --- Status bar ----------------------------------------------------------------------

TEST_F(MainWindowTest, TheWorkersTextsReachTheTwoPanels) {
  HWND bar = FindControl(Form(), STATUSCLASSNAMEW, L"");
  ASSERT_NE(bar, nullptr);
  std::thread worker([] {
    PostStatusText(0, "No contact with T-Balancer");
    PostStatusText(1, "Cannot write to VFD");
  });
  worker.join();
  const auto panelText = [bar](int panel) {
    wchar_t text[128] = {};
    SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(text));
    return std::wstring(text);
  };
  ASSERT_TRUE(PumpUntil([&] { return panelText(1) == L"Cannot write to VFD"; }));
  EXPECT_EQ(panelText(0), L"No contact with T-Balancer");
  // The latest text of a panel wins; an empty text clears it.
  PostStatusText(0, "");
  PostStatusText(1, "");
  ASSERT_TRUE(PumpUntil([&] { return panelText(0).empty() && panelText(1).empty(); }));
}

// The worker's passes as the window receives them: status texts and the alarm report
// of each pass, handed over from another thread.
void PostPass(const TAlarmReport& alarm, const std::string& link, const std::string& display) {
  std::thread worker([&] {
    PostAlarmReport(alarm);
    PostStatusText(kDisplayStatusPanel, display);
    PostStatusText(kLinkStatusPanel, link);
  });
  worker.join();
}

// The tip tells the troubles of the latest pass, set only when it changes; an alarm
// raises one notification, and again only after a "0" or for another code; the "0"
// that ends an alarm takes its notification away, once, and no contact does not.
TEST_F(MainWindowTest, ThePassesSetTheTipAndRaiseAndRemoveANotificationOncePerAlarm) {
  using TKind = TAlarmReport::TKind;
  const TAlarmReport noAlarm{TKind::NoAlarm, "", ""};
  const TAlarmReport overheating{TKind::Alarm, "18", "Overheating"};
  // A code the table does not know, its line as the display shows it: the degree
  // sign of Windows-1252 comes through as such.
  const TAlarmReport unknown{TKind::Alarm, "\xB0", "Unknown, #\xB0"};
  // A code with a line feed: a blank in the tip and the notification, as on the display.
  const TAlarmReport lineFeed{TKind::Alarm, "7\nNo c", "Unknown, #7\nNo c"};
  const TAlarmReport noContact{TKind::NoContact, "", ""};
  const std::string kNoContact = "No contact with T-Balancer";
  const std::string kCannotWrite = "Cannot write to VFD";
  struct TStep {
    const char* what;
    TAlarmReport alarm;
    std::string link;
    std::string display;
    const wchar_t* tip;     // the tip told to the shell; null: none told
    const wchar_t* notice;  // the notification raised; null: none
    bool removed;           // the notification taken away
  };
  const TStep steps[] = {
      {"all well", noAlarm, "", "", nullptr, nullptr, false},
      {"an alarm", overheating, "", "", L"Vantorel\nHardware error: Overheating", L"Overheating",
       false},
      {"the alarm stands", overheating, "", "", nullptr, nullptr, false},
      {"and the display fails", overheating, "", kCannotWrite,
       L"Vantorel\nHardware error: Overheating\nCannot write to VFD", nullptr, false},
      {"the link is lost", noContact, kNoContact, kCannotWrite,
       L"Vantorel\nNo contact with T-Balancer\nCannot write to VFD", nullptr, false},
      {"back, the alarm still there", overheating, "", "", L"Vantorel\nHardware error: Overheating",
       nullptr, false},
      {"the alarm ends", noAlarm, "", "", L"Vantorel", nullptr, true},
      {"all well again", noAlarm, "", "", nullptr, nullptr, false},
      {"it comes again", overheating, "", "", L"Vantorel\nHardware error: Overheating",
       L"Overheating", false},
      {"another code", unknown, "", "", L"Vantorel\nHardware error: Unknown, #\u00B0",
       L"Unknown, #\u00B0", false},
      {"a code with a line feed", lineFeed, "", "", L"Vantorel\nHardware error: Unknown, #7 No c",
       L"Unknown, #7 No c", false},
      {"the link is lost again", noContact, kNoContact, "", L"Vantorel\nNo contact with T-Balancer",
       nullptr, false},
      {"back without the alarm", noAlarm, "", "", L"Vantorel", nullptr, true},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    notifyCalls.clear();
    PostPass(step.alarm, step.link, step.display);
    PumpUntil([] { return false; }, 100);
    const std::vector<TNotifyCall> tips = TipChanges();
    const std::vector<TNotifyCall> notices = Notifications();
    if (step.tip) {
      ASSERT_EQ(tips.size(), 1u) << Describe(notifyCalls);
      EXPECT_EQ(tips[0].tip, step.tip);
    } else {
      EXPECT_TRUE(tips.empty()) << "the tip was told again without a change";
    }
    if (step.notice) {
      ASSERT_EQ(notices.size(), 1u) << Describe(notifyCalls);
      EXPECT_EQ(notices[0].infoTitle, L"Hardware error:");
      EXPECT_EQ(notices[0].info, step.notice);
      EXPECT_EQ(notices[0].infoFlags & NIIF_ICON_MASK, static_cast<DWORD>(NIIF_WARNING));
    } else {
      EXPECT_TRUE(notices.empty()) << Describe(notifyCalls);
    }
    EXPECT_EQ(Removals().size(), step.removed ? 1u : 0u) << Describe(notifyCalls);
  }
  EXPECT_EQ(form_->TrayIcon1.Tip(), L"Vantorel");
}

// A display call that does not come back (the library waits for its control program,
// say) is seen from outside the worker, which is the one stuck: after five seconds the
// tip, panel 1 and the display window say that the display cannot be written, the rows
// staying as they were, until the call returns; then what the passes said stands
// again. Prints how long each took.
TEST_F(MainWindowTest, ADisplayCallThatHangsIsToldUntilItReturns) {
  constexpr DWORD kNoticeTimeoutMs = 15000;
  constexpr DWORD kStillStuckMs = 1500;
  HWND bar = FindControl(Form(), STATUSCLASSNAMEW, L"");
  ASSERT_NE(bar, nullptr);
  const auto panel1 = [bar] {
    wchar_t text[128] = {};
    SendMessageW(bar, SB_GETTEXTW, kDisplayStatusPanel, reinterpret_cast<LPARAM>(text));
    return std::wstring(text);
  };
  const auto reason = [this] { return form_->DisplayForm()->ReasonText(); };
  const auto tip = [this] { return form_->TrayIcon1.Tip(); };
  PostPass({TAlarmReport::TKind::NoAlarm, "", ""}, "", "");
  PostFromAnotherThread("Water in", kValueLine, "");
  form_->ShowDisplay1Click();
  ASSERT_NE(form_->DisplayForm(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return form_->DisplayForm()->RowText(0) == L"Water in        "; }));
  EXPECT_EQ(tip(), L"Vantorel");

  // The worker's write, as the worker makes it, hangs.
  writeEnteredAt = 0;
  writesHang = true;
  std::thread worker([] { VfdLibrary.SetText("Water in", kValueLine); });
  ASSERT_TRUE(test::WaitUntil([] { return writeEnteredAt != 0; }, kWorkerEndTimeoutMs));
  const bool told =
      PumpUntil([&] { return tip() == L"Vantorel\nCannot write to VFD"; }, kNoticeTimeoutMs);
  const ULONGLONG toldAt = GetTickCount64();
  EXPECT_TRUE(told);
  EXPECT_EQ(panel1(), L"Cannot write to VFD");
  EXPECT_EQ(reason(), L"Cannot write to VFD");
  EXPECT_EQ(form_->DisplayForm()->RowText(0), L"Water in        ");
  // It stays while the call hangs.
  PumpUntil([] { return false; }, kStillStuckMs);
  EXPECT_EQ(tip(), L"Vantorel\nCannot write to VFD");

  writesHang = false;
  const ULONGLONG returnedAt = GetTickCount64();
  worker.join();
  EXPECT_TRUE(PumpUntil([&] { return tip() == L"Vantorel"; }, kNoticeTimeoutMs));
  const ULONGLONG clearedAt = GetTickCount64();
  EXPECT_EQ(panel1(), L"");
  EXPECT_EQ(reason(), L"");
  std::printf(
      "[ figure ] a display call hung: told %llu ms after it began, cleared %llu ms "
      "after it returned\n",
      toldAt - writeEnteredAt.load(), clearedAt - returnedAt);
}

// Once the display is taken down (a close, a suspend), the passes' reports no longer
// reach the tray: neither a tip nor a notification of a worker that is going.
TEST_F(MainWindowTest, NoReportReachesTheTrayOnceTheStatusTextsAreShutOut) {
  StatusMailbox().Close();
  notifyCalls.clear();
  PostPass({TAlarmReport::TKind::Alarm, "18", "Overheating"}, "", "");
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(notifyCalls.empty());
}

// The whole way, with the fan-controller stand-in and a running worker: the server's
// alarm code changes, the poll reads it, the worker's pass shows it and reports it,
// and the window sets the tip and raises the notification, and takes it away when the
// code is "0" again. The server's scenario is
// replaced while it runs (it reads it again within 200 ms); losing the server is
// "no contact", which raises nothing and ends no alarm. Prints the delays.
TEST_F(MainWindowTest, TheStandInServersAlarmReachesTheTrayThroughTheWorker) {
  constexpr DWORD kContactTimeoutMs = 30000;
  constexpr DWORD kReachTimeoutMs = 15000;
  constexpr DWORD kStandingMs = 5000;
  constexpr DWORD kScenarioReadMs = 500;
  const std::string base = test::ReadFileBytes(test::BinFolder() + L"tbannav.ini");
  const std::size_t alarmAt = base.find("alarm=0");
  ASSERT_NE(alarmAt, std::string::npos);
  const std::wstring scenarioPath = standIn_->Scenario();
  const auto replaceScenario = [&](const std::string& text) {
    const std::wstring next = scenarioPath + L".next";
    ASSERT_TRUE(test::WriteFileBytes(next, text));
    ASSERT_TRUE(MoveFileExW(next.c_str(), scenarioPath.c_str(), MOVEFILE_REPLACE_EXISTING));
  };
  const auto withAlarm = [&](const std::string& code) {
    return base.substr(0, alarmAt) + "alarm=" + code + base.substr(alarmAt + 7);
  };
  struct TScenarioRestored {
    std::function<void()> restore;
    ~TScenarioRestored() { restore(); }
  } restored{[&] { replaceScenario(""); }};
  const auto tip = [this] { return form_->TrayIcon1.Tip(); };
  const auto notices = [] { return Notifications(); };

  // The worker starts once the poll has read the scenario's values.
  replaceScenario(withAlarm("0"));
  ASSERT_TRUE(PumpUntil(
      [] { return SharedState.Connected && SharedState.ItemValues.Read(kAlarmSlot) == "0"; },
      kContactTimeoutMs));
  SharedState.ShowSplash = false;
  std::shared_ptr<TWorkThread> worker = SharedState.WorkThread.lock();
  ASSERT_NE(worker, nullptr);
  worker->Resume();
  PumpUntil([] { return false; }, kStandingMs / 2);
  EXPECT_EQ(tip(), L"Vantorel");
  EXPECT_TRUE(notices().empty());

  // Raised: within a poll and a pass of the change.
  const auto raise = [&](std::size_t count) {
    const DWORD changed = GetTickCount();
    replaceScenario(withAlarm("18"));
    if (!PumpUntil([&] { return notices().size() == count; }, kReachTimeoutMs)) return;
    const TNotifyCall notice = notices().back();
    EXPECT_EQ(notice.infoTitle, L"Hardware error:");
    EXPECT_EQ(notice.info, L"Overheating");
    std::printf("alarm code changed on the server to the notification: %lu ms\n",
                static_cast<unsigned long>(notice.ms - changed));
  };
  raise(1);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(tip(), L"Vantorel\nHardware error: Overheating");
  // Standing through several passes: nothing more, the tip told once.
  PumpUntil([] { return false; }, kStandingMs);
  EXPECT_EQ(notices().size(), 1u);
  EXPECT_EQ(TipChanges().size(), 1u);

  // Cleared, then raised again.
  replaceScenario(withAlarm("0"));
  EXPECT_TRUE(PumpUntil([&] { return tip() == L"Vantorel"; }, kReachTimeoutMs));
  EXPECT_TRUE(PumpUntil([] { return Removals().size() == 1; }, kReachTimeoutMs));
  raise(2);
  ASSERT_EQ(notices().size(), 2u);

  // The server goes away, and the one that the start command brings refuses every
  // conversation: no contact, told in the tip. Then it answers again, with the alarm
  // still standing, which raises nothing new.
  replaceScenario(withAlarm("18") + test::kRefusingScenario);
  Sleep(kScenarioReadMs);
  const DWORD lost = GetTickCount();
  for (DWORD server : standIn_->Listening()) test::KillProcessById(server);
  ASSERT_TRUE(
      PumpUntil([&] { return tip().find(L"No contact with T-Balancer") != std::wstring::npos; },
                kReachTimeoutMs));
  std::printf("server lost to the tooltip's change: %lu ms\n",
              static_cast<unsigned long>(TipChanges().back().ms - lost));
  EXPECT_EQ(tip(), L"Vantorel\nNo contact with T-Balancer");
  replaceScenario(withAlarm("18"));
  EXPECT_TRUE(PumpUntil([&] { return tip() == L"Vantorel\nHardware error: Overheating"; },
                        kContactTimeoutMs));
  PumpUntil([] { return false; }, kStandingMs / 2);
  EXPECT_EQ(notices().size(), 2u);
  // Neither the lost server nor its return ended the alarm.
  EXPECT_EQ(Removals().size(), 1u);
}

}  // namespace
}  // namespace vantorel::main_window_test
