// The DDE client link to the T-Balancer software over DDEML: one conversation at a
// time, its names and their string handles, and the request format. The process has
// one link, because the DDEML callback that reports the server's disconnect carries
// no pointer of ours. User-interface thread only (the thread of the DDE instance).
#pragma once

#include <windows.h>

#include <ddeml.h>

#include <functional>
#include <string>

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

class TDdeLink {
 public:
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
  // Lets DDEML handle what the server has already posted to the conversation, then
  // tells whether it is still open; a conversation that the server ended is
  // forgotten, as on its disconnect notice.
  bool CheckConversation();
  // One synchronous request; no data without a conversation.
  TReceived Request(const std::string& item) const;
  // Ends the conversation, if there is one; the names stay.
  void Disconnect();
  // Ends the conversation from the message loop, soon after the caller has returned,
  // so that a handler of a message that Windows sends (the log-off query, a suspend
  // notice) is never held up by a server that is slow to answer the terminate. A
  // disconnect or a reset before then ends it anyway. `disconnect`, when given, is
  // what runs then instead of Disconnect (the poll marks it as a DDE exchange).
  void DisconnectSoon(std::function<void()> disconnect = nullptr);
  // The server ended `conversation`: forget it when it is ours. Called by the DDEML
  // callback, also from inside a request's wait.
  void Forget(HCONV conversation) noexcept;
  // Ends the conversation and releases the name handles, before the instance goes.
  void Release();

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
  HCONV Connect() const;
  void ReleaseEnded();

  HCONV conversation_ = nullptr;
  std::string service_;
  std::string topic_;
  TDdeString serviceHandle_;
  TDdeString topicHandle_;
  UINT format_ = CF_TEXT;
  // The last conversation that the server ended, until the next reset lets DDEML
  // release it (see ReleaseEnded).
  HCONV ended_ = nullptr;
};

// The process's link and the identifier of its DDE instance (0 while none exists).
TDdeLink& DdeLink();
DWORD DdeInstanceId();
// The link's next reset makes a new DDE instance for the old one (after a resume from
// sleep, when the server may have restarted and the old instance's state is stale).
void RenewDdeInstanceAtNextReset();

// How the process's DDE instance is made (DdeInitializeA); a test may make it fail.
extern std::function<UINT(DWORD* instance, PFNCALLBACK callback, DWORD commands)> DdeInitializeCall;

}  // namespace vantorel
