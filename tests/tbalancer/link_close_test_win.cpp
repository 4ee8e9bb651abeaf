// The close of the link for the log-off query and a suspend notice, met while a DDE
// call waits on a server that hangs in it. Windows' DDEML answers sent messages while
// it waits (Wine's does not): the seams inside each call stand for that wait, hanging
// and answering sent messages as it would, while another thread sends the notice. The
// notice is answered inside the wait; nothing that waits on the server runs from its
// handler; the conversation ends once the waiting call has returned.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/shared_state.h"
#include "tbalancer/dde_link_win.h"
#include "tbalancer/item_table.h"
#include "tbalancer/poll.h"
#include "tests/support/win_test_support.h"

namespace vantorel {
namespace {

constexpr DWORD kServerStartTimeoutMs = 20000;
constexpr DWORD kLogTimeoutMs = 10000;
// How long the server hangs in the call: longer than Windows lets a notice wait.
constexpr DWORD kHangMs = 4000;
// How long after the hang begins the notice comes.
constexpr DWORD kNoticeDelayMs = 200;
constexpr DWORD kNoticeTimeoutMs = 30000;
constexpr UINT kNoticeMessage = WM_APP + 2;
constexpr wchar_t kNoticeWindowClass[] = L"VantorelLinkCloseNoticeTest";
// The request of a pass inside which the notice comes.
constexpr int kNoticeRequest = 3;
constexpr char kScenario[] = "[items]\nalarm=0\ntemp(0)=90\n";

// The handler under test runs here; what it calls into the link is watched, and when
// it ran (this thread's clock), by the notice's number.
bool inHandler = false;
bool waitedFromHandler = false;
constexpr WPARAM kMaxNotices = 2;
ULONGLONG handledAt[kMaxNotices] = {};

LRESULT CALLBACK NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNoticeMessage) {
    // What the main window does for the log-off query and a suspend notice.
    inHandler = true;
    CloseTBalancerLinkSoon();
    inHandler = false;
    if (wParam < kMaxNotices) handledAt[wParam] = GetTickCount64();
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Takes the notices as the main window does.
class TNoticeWindow : public test::THiddenWindow {
 public:
  TNoticeWindow() : THiddenWindow(kNoticeWindowClass, &NoticeProc) {}
};

// A notice sent from another thread, as Windows sends it, after a delay.
class TNotice {
 public:
  explicit TNotice(WPARAM number) : number_(number) {}
  TNotice(const TNotice&) = delete;
  TNotice& operator=(const TNotice&) = delete;
  ~TNotice() { Join(); }

  void Send(HWND window, DWORD delayMs) {
    handledAt[number_] = 0;
    thread_ = std::thread([this, window, delayMs] {
      Sleep(delayMs);
      sentAt_ = GetTickCount64();
      DWORD_PTR result = 0;
      answered_ = SendMessageTimeoutW(window, kNoticeMessage, number_, 0, SMTO_NORMAL,
                                      kNoticeTimeoutMs, &result) != 0;
      answeredAt_ = GetTickCount64();
    });
  }
  bool Sent() const { return thread_.joinable(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool Answered() const { return answered_; }
  // When its handler ran, on the thread that handles it.
  ULONGLONG HandledAt() const { return handledAt[number_]; }
  ULONGLONG Latency() const { return answeredAt_ - sentAt_; }

 private:
  const WPARAM number_;
  std::thread thread_;
  std::atomic<bool> answered_{false};
  std::atomic<ULONGLONG> sentAt_{0};
  std::atomic<ULONGLONG> answeredAt_{0};
};

// What Windows' DDEML does while its call waits on the server: sent messages are
// answered, and nothing else. Gives the time at which the wait ended.
ULONGLONG HangAnsweringSentMessages(DWORD ms) {
  if (inHandler) waitedFromHandler = true;
  const ULONGLONG end = GetTickCount64() + ms;
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_SENDMESSAGE);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return GetTickCount64();
}


std::vector<std::string> LogLines(const std::wstring& path, const std::string& event) {
  std::vector<std::string> lines;
  std::istringstream text(test::ReadFileBytes(path));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(event + " ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class LinkCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dde_.Valid());
    ASSERT_NE(notices_.Get(), nullptr);
    SharedState.Reset();
    BuildItemTable();
    tbannav_.ApplyToThisProcess();
    test::TProcessOptions options;
    options.program = test::BinFolder() + L"tbannav.exe";
    options.arguments = L"\"" + tbannav_.Scenario() + L"\"";
    ASSERT_TRUE(server_.Start(options));
    ASSERT_TRUE(
        test::WaitUntil([&] { return !tbannav_.Listening().empty(); }, kServerStartTimeoutMs));
    inHandler = false;
    waitedFromHandler = false;
  }

  void TearDown() override {
    DdeLink().WhileConnecting = nullptr;
    DdeLink().WhileDisconnecting = nullptr;
    DdeLink().WhileRequesting = nullptr;
    CloseTBalancerLink();
  }

  size_t Terminates() const { return LogLines(tbannav_.RequestLog(), "terminate").size(); }
  size_t Connects() const { return LogLines(tbannav_.RequestLog(), "connect").size(); }
  size_t Requests() const { return LogLines(tbannav_.RequestLog(), "request").size(); }

  // The notice was answered while the server still hung, with nothing from its
  // handler that waits on the server.
  void ExpectAnsweredInside(const TNotice& notice, ULONGLONG hangEnd, const char* where) {
    ASSERT_TRUE(notice.Answered()) << "no answer to the notice met inside " << where;
    std::printf("notice inside %s: answered after %llu ms\n", where, notice.Latency());
    EXPECT_LT(notice.HandledAt(), hangEnd) << "answered only after " << where << " returned";
    EXPECT_FALSE(waitedFromHandler) << "the handler waited on the server";
  }

  test::TTempFolder folder_;
  test::TTbannavCase tbannav_{folder_, kScenario};
  TDdeInstance dde_;
  TNoticeWindow notices_;
  test::TChildProcess server_;
};

// Met inside a request, a connect or the reset's disconnect of a pass: the pass asks
// and connects no more, and the conversation it had is ended when the pass ends.
TEST_F(LinkCloseTest, ANoticeInsideAHangingCallOfAPassIsAnsweredThere) {
  enum class TWhere { Request, Connect, Disconnect };
  struct TCase {
    const char* Label;
    TWhere Where;
  };
  for (const TCase c : {TCase{"a request", TWhere::Request}, TCase{"a connect", TWhere::Connect},
                        TCase{"the reset's disconnect", TWhere::Disconnect}}) {
    SCOPED_TRACE(c.Label);
    PollTBalancer();  // a conversation open from the pass before
    ASSERT_TRUE(DdeLink().HasConversation());
    const size_t connects = Connects();
    const size_t terminates = Terminates();
    TNotice notice(0);
    ULONGLONG hangEnd = 0;
    int requests = 0;
    const auto hang = [&] {
      if (notice.Sent()) return;
      notice.Send(notices_.Get(), kNoticeDelayMs);
      hangEnd = HangAnsweringSentMessages(kHangMs);
    };
    if (c.Where == TWhere::Request) {
      DdeLink().WhileRequesting = [&](const std::string&) {
        if (++requests == kNoticeRequest) hang();
      };
    }
    if (c.Where == TWhere::Connect) DdeLink().WhileConnecting = hang;
    if (c.Where == TWhere::Disconnect) DdeLink().WhileDisconnecting = hang;
    PollTBalancer();
    DdeLink().WhileRequesting = nullptr;
    DdeLink().WhileConnecting = nullptr;
    DdeLink().WhileDisconnecting = nullptr;
    notice.Join();
    ExpectAnsweredInside(notice, hangEnd, c.Label);
    EXPECT_FALSE(DdeLink().HasConversation());
    if (c.Where == TWhere::Request) {
      EXPECT_EQ(requests, kNoticeRequest) << "asked on after it";
    }
    // The conversation of the pass before ended in the reset; the one that the pass
    // opened (all but after a close met in the reset) ended with the pass.
    const size_t ended = c.Where == TWhere::Disconnect ? 1 : 2;
    EXPECT_TRUE(test::WaitUntil([&] { return Terminates() == terminates + ended; }, kLogTimeoutMs));
    EXPECT_EQ(Connects(), connects + ended - 1);
  }
}

// Met while no pass runs, the close waits for nothing in the handler: the
// conversation ends from the message loop right after. The server hangs in that
// disconnect, and a second notice (the log-off query after a suspend) met inside it
// is answered there too, with nothing left to end.
TEST_F(LinkCloseTest, ANoticeBetweenPassesLeavesTheDisconnectToTheMessageLoop) {
  PollTBalancer();
  ASSERT_TRUE(DdeLink().HasConversation());
  const size_t terminates = Terminates();
  TNotice first(0);
  TNotice second(1);
  ULONGLONG hangEnd = 0;
  int disconnects = 0;
  DdeLink().WhileDisconnecting = [&] {
    ++disconnects;
    second.Send(notices_.Get(), kNoticeDelayMs);
    hangEnd = HangAnsweringSentMessages(kHangMs);
  };
  first.Send(notices_.Get(), 0);
  ASSERT_TRUE(test::DispatchUntil([&] { return hangEnd != 0; }, kHangMs + kNoticeTimeoutMs));
  DdeLink().WhileDisconnecting = nullptr;
  first.Join();
  second.Join();
  ExpectAnsweredInside(first, hangEnd, "the handler's close");
  ExpectAnsweredInside(second, hangEnd, "the disconnect that followed");
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(DdeLink().HasConversation());
  EXPECT_TRUE(test::WaitUntil([&] { return Terminates() == terminates + 1; }, kLogTimeoutMs));
}

// A second notice met inside the disconnect with which the cut-short pass ends (the
// log-off query after a suspend) finds nothing more to end, and leaves no mark that
// would cut the next pass short too.
TEST_F(LinkCloseTest, ANoticeInsideTheDisconnectAtThePassEndLeavesTheNextPassWhole) {
  PollTBalancer();
  ASSERT_TRUE(DdeLink().HasConversation());
  int requests = 0;
  DdeLink().WhileRequesting = [&](const std::string&) {
    if (++requests == kNoticeRequest) CloseTBalancerLinkSoon();
  };
  int disconnects = 0;
  DdeLink().WhileDisconnecting = [&] {
    // The first ends the conversation of the pass before; the second, the cut pass's.
    if (++disconnects == 2) CloseTBalancerLinkSoon();
  };
  PollTBalancer();
  DdeLink().WhileRequesting = nullptr;
  DdeLink().WhileDisconnecting = nullptr;
  ASSERT_EQ(disconnects, 2);
  EXPECT_FALSE(DdeLink().HasConversation());
  const size_t before = Requests();
  SharedState.Connected = false;
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected) << "the next pass was cut short";
  EXPECT_TRUE(test::WaitUntil([&] { return Requests() > before; }, kLogTimeoutMs));
}

// A pass that comes before the message loop has run the close (a resume right after
// the suspend) ends the conversation itself; the close due from the loop then ends
// nothing of the new pass's.
TEST_F(LinkCloseTest, APassBeforeTheDueCloseKeepsItsOwnConversation) {
  PollTBalancer();
  ASSERT_TRUE(DdeLink().HasConversation());
  CloseTBalancerLinkSoon();
  PollTBalancer();  // before the message loop ran
  ASSERT_TRUE(DdeLink().HasConversation());
  const size_t requests = Requests();
  test::DispatchUntil([] { return false; }, kNoticeDelayMs);
  EXPECT_TRUE(DdeLink().HasConversation()) << "the due close ended the new pass's conversation";
  PollTBalancer();
  EXPECT_TRUE(SharedState.Connected);
  EXPECT_GT(Requests(), requests);
}

}  // namespace
}  // namespace vantorel
