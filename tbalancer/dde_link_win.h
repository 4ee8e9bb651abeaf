// The process's DDE link to the T-Balancer software and all it keeps (TTBalancerLink):
// the DDEML instance and its renewal, the one conversation with its names, handles and
// request format, the passes over it and the closes asked for while one runs. The
// poll's entries (tbalancer/poll.h) are thin calls into it. User-interface thread only
// (the thread of the DDE instance).
#pragma once

#include <windows.h>

#include <ddeml.h>

#include <functional>
#include <string>
#include <utility>

#include "tbalancer/poll.h"
#include "tbalancer/silent_items.h"
#include "tbalancer/start_command_win.h"

namespace vantorel {

// Owns a DDEML string handle (CP_WINANSI) of the process's DDE instance.
class TDdeString {
 public:
  TDdeString() = default;
  TDdeString(DWORD instance, const std::string& text);
  TDdeString(TDdeString&& other) noexcept;
  TDdeString& operator=(TDdeString&& other) noexcept;
  TDdeString(const TDdeString&) = delete;
  TDdeString& operator=(const TDdeString&) = delete;
  ~TDdeString() { Reset(); }

  HSZ Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset();

 private:
  DWORD instance_ = 0;
  HSZ handle_ = nullptr;
};

// Owns a received data handle.
class TDdeData {
 public:
  explicit TDdeData(HDDEDATA handle) : handle_(handle) {}
  TDdeData(const TDdeData&) = delete;
  TDdeData& operator=(const TDdeData&) = delete;
  ~TDdeData() {
    if (handle_ != nullptr) DdeFreeDataHandle(handle_);
  }
  HDDEDATA Get() const { return handle_; }

 private:
  HDDEDATA handle_;
};

// What one request gave: its text (empty for no data), whether data came, and
// whether the server let it time out.
struct TReceived {
  std::string text;
  bool data = false;
  bool timedOut = false;
};

// The link to the T-Balancer software. The process has one (DdeLink()); DDEML's
// callback, which reports the server's disconnect, and the thread timer of a
// disconnect due soon carry no pointer of ours and find it through one static pointer.
class TTBalancerLink {
 public:
  TTBalancerLink();
  TTBalancerLink(const TTBalancerLink&) = delete;
  TTBalancerLink& operator=(const TTBalancerLink&) = delete;
  ~TTBalancerLink();

  // --- The DDE instance (held by TDdeInstance)
  // Makes the process's instance unless one exists; true when this call made it. What
  // the passes learnt of silent items was learnt with another instance: forgotten.
  bool MakeInstance() {
    if (instanceId_ != 0) return false;
    instanceId_ = InitializeInstance();
    instanceWanted_ = instanceId_ != 0;
    ForgetSilentItems();
    return instanceWanted_;
  }
  // Ends the conversation and lets go of the name handles, which belong to the
  // instance, then ends the instance.
  void EndInstance() {
    instanceWanted_ = false;
    Release();
    if (instanceId_ != 0) DdeUninitialize(instanceId_);
    instanceId_ = 0;
  }
  // 0 while there is none.
  DWORD InstanceId() const { return instanceId_; }
  // The next reset makes a new DDE instance for the old one (after a resume from
  // sleep, when the server may have restarted and the old instance's state is stale).
  void RenewInstanceAtNextReset() { passesSinceRenewal_ = kPassesPerRenewal; }

  // --- The poll: the entries of tbalancer/poll.h say what each does.
  void Poll();
  void Close() {
    if (!LeaveCloseToPass()) DisconnectAsExchange();
  }
  // A server that does not answer the terminate holds DdeDisconnect for its time-out
  // (10 s in Wine's DDEML): never inside the handler that Windows waits for.
  void CloseSoon() {
    if (!LeaveCloseToPass()) DisconnectSoon();
  }
  bool PassRunning() const { return passRunning_; }
  bool ExchangeRunning() const { return exchangesRunning_ > 0; }
  void SetExchangeEndedHandler(std::function<void()>&& handler) {
    exchangeEnded_ = std::move(handler);
  }
  void SetPassEndQuestion(TPassEndQuestion question) { passEndQuestion_ = question; }
  void ForgetSilentItems() { silentItems_.Clear(); }

  // --- The conversation, step by step as a pass takes it (a benchmark times each step)
  // Ends an open conversation, releases the name handles and takes the new names.
  // Also ends a conversation that the server ended while nobody looked, and renews
  // the DDE instance when it has to (see the definition). Never connects.
  void Reset(const std::string& service, const std::string& topic);
  // Makes the name handles and connects; when no server answers and `mayStart` still
  // says yes (a close may have come during the connect's wait), runs the start command
  // and, when that started its program and `mayStart` says yes after its wait,
  // connects once more. Reads the request format of a new conversation. True with an
  // open conversation.
  bool Open(const std::function<bool()>& mayStart);
  bool HasConversation() const { return conversation_ != nullptr; }
  // The open conversation, or null: for a test or a benchmark that looks at it itself.
  HCONV Conversation() const { return conversation_; }
  // Lets DDEML handle what the server has already posted to the conversation, then
  // tells whether it is still open; a conversation that the server ended is
  // forgotten, as on its disconnect notice.
  bool CheckConversation();
  // One synchronous request; no data without a conversation.
  TReceived Request(const std::string& item) const;

  // --- Seams
  // How the process's DDE instance is made, when set (else DdeInitializeA); a test may
  // make it fail.
  std::function<UINT(DWORD* instance, PFNCALLBACK callback, DWORD commands)> DdeInitializeCall;
  // Runs inside every request, at the point where Windows' DDEML dispatches the
  // thread's messages while the synchronous transaction waits (Wine's does not): a
  // test delivers a timer tick there, or makes the request fail.
  std::function<void(const std::string& item)> WhileRequesting;
  // The same, inside every connect and every disconnect of a conversation: Windows
  // dispatches sent messages while DdeConnect waits for the servers' answers to its
  // initiate, and while DdeDisconnect waits for the server's terminate.
  std::function<void()> WhileConnecting;
  std::function<void()> WhileDisconnecting;
  // How the start command looks for its program, starts it and waits for it.
  TStartCalls StartCalls = SystemStartCalls();

 private:
  class TExchange;
  class TRunningPass;
  class TServer;

  // Wine's DDEML keeps some memory of every conversation (about 160 bytes) until its
  // instance goes: renewing it this often (every 200 s at one pass per 2 s) bounds that.
  static constexpr int kPassesPerRenewal = 100;

  static HDDEDATA CALLBACK DdeCallback(UINT type, UINT format, HCONV conversation, HSZ topic,
                                       HSZ service, HDDEDATA data, ULONG_PTR data1,
                                       ULONG_PTR data2);
  static void CALLBACK DisconnectWhenDue(HWND window, UINT message, UINT_PTR timer, DWORD time);

  DWORD InitializeInstance();
  void RenewInstance();

  bool RunPass();
  bool PassMustEnd();
  bool LeaveCloseToPass();
  void DisconnectAsExchange();

  HCONV Connect() const;
  // Ends the conversation, if there is one; the names stay.
  void Disconnect();
  // Ends the conversation from the message loop, soon after the caller has returned,
  // so that a handler of a message that Windows sends (the log-off query, a suspend
  // notice) is never held up by a server that is slow to answer the terminate. A
  // disconnect or a reset before then ends it anyway.
  void DisconnectSoon();
  void CancelDisconnectSoon();
  // The server ended `conversation`: forget it when it is ours. Called by the DDEML
  // callback, also from inside a request's wait.
  void Forget(HCONV conversation) noexcept;
  void ReleaseEnded();
  // Ends the conversation and releases the name handles, before the instance goes.
  void Release();

  // The DDE instance.
  DWORD instanceId_ = 0;
  // A TDdeInstance holds the instance: the link renews it when it has to.
  bool instanceWanted_ = false;
  int passesSinceRenewal_ = 0;

  // The conversation.
  HCONV conversation_ = nullptr;
  std::string service_;
  std::string topic_;
  TDdeString serviceHandle_;
  TDdeString topicHandle_;
  UINT format_ = CF_TEXT;
  // The last conversation that the server ended, until the next reset lets DDEML
  // release it (see ReleaseEnded).
  HCONV ended_ = nullptr;
  // The thread timer of a disconnect asked for by DisconnectSoon; 0 when none is due.
  UINT_PTR disconnectTimer_ = 0;

  // The passes.
  bool passRunning_ = false;
  // A close of the link came while a pass ran (from inside one of its requests): it is
  // carried out when the pass ends, not under the request that waits on the
  // conversation.
  bool closeAfterPass_ = false;
  // The link was closed (the poll taken down for a close, the session's end or a
  // sleep) since the last pass: what the passes read before says nothing of the return.
  bool closedSincePass_ = false;
  // Something asked for inside one of the pass's calls waits for the exchange to end
  // (see SetPassEndQuestion): the pass ends after that call.
  TPassEndQuestion passEndQuestion_ = nullptr;
  bool cutShortForUser_ = false;
  // What the passes learnt of the items that let their requests time out.
  TSilentItems silentItems_;

  // DDE exchanges under way (a pass, the close's disconnect), and who hears that the
  // last one has ended.
  int exchangesRunning_ = 0;
  std::function<void()> exchangeEnded_;
};

// The process's link, and the identifier of its DDE instance (0 while none exists).
TTBalancerLink& DdeLink();
DWORD DdeInstanceId();
// See TTBalancerLink::RenewInstanceAtNextReset.
void RenewDdeInstanceAtNextReset();

}  // namespace vantorel
