#include "tbalancer/dde_link_win.h"

#include <dde.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tbalancer/poll.h"
#include "tbalancer/poll_pass.h"

namespace vantorel {
namespace {

// How soon a disconnect asked for by DisconnectSoon runs: the shortest timer there is.
constexpr UINT kDisconnectSoonMs = USER_TIMER_MINIMUM;
// Standard application class, no filters: the instance may act as client and server.
constexpr DWORD kInstanceCommands = APPCLASS_STANDARD;
// Wine's DDEML keeps some memory of every conversation (about 160 bytes) until its
// instance goes: renewing it this often (every 200 s at one pass per 2 s) bounds that.
constexpr int kPassesPerRenewal = 100;

DWORD instanceId = 0;
int passesSinceRenewal = 0;
// A TDdeInstance owns the process's instance: the link renews it when it has to.
bool instanceWanted = false;
// The thread timer of a disconnect asked for by DisconnectSoon; 0 when none is due.
UINT_PTR disconnectTimer = 0;
// What runs when it falls due.
std::function<void()> dueDisconnect;

TDdeLink& ProcessLink() {
  static TDdeLink link;
  return link;
}

void CancelDisconnectSoon() {
  if (disconnectTimer == 0) return;
  KillTimer(nullptr, disconnectTimer);
  disconnectTimer = 0;
}

// A thread timer, not a message to a window: any loop that dispatches this thread's
// messages runs it (a message box's too), and the link needs no window of its own.
void CALLBACK DisconnectWhenDue(HWND, UINT, UINT_PTR, DWORD) {
  // A copy: the disconnect cancels the timer, and a new DisconnectSoon may replace it.
  const std::function<void()> disconnect = dueDisconnect;
  if (disconnect) {
    disconnect();
  } else {
    ProcessLink().Disconnect();
  }
}

// The only event the link waits for is the server ending the conversation.
HDDEDATA CALLBACK DdeCallback(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA, ULONG_PTR,
                              ULONG_PTR) {
  if (type == XTYP_DISCONNECT) ProcessLink().Forget(conversation);
  return nullptr;
}

DWORD InitializeInstance() {
  DWORD id = 0;
  return DdeInitializeCall(&id, &DdeCallback, kInstanceCommands) == DMLERR_NO_ERROR ? id : 0;
}

// A new instance for the old one. Everything made with the old one (conversation,
// string handles) must be gone. When no new one can be made, the identifier stays 0
// and the next reset tries again.
void RenewInstance() {
  if (instanceId != 0) DdeUninitialize(instanceId);
  instanceId = InitializeInstance();
  passesSinceRenewal = 0;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM found) {
  reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// The top-level windows of this thread.
std::vector<HWND> ThreadWindows() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Wine's DDEML leaves the hidden client window of a connect that no server answered
// (one or two a pass while the server is missing, tens of thousands a day), and no
// renewal of the instance frees it. Windows' destroys it itself: nothing is found there.
void DestroyWindowsLeftSince(const std::vector<HWND>& before) {
  for (HWND window : ThreadWindows()) {
    if (std::find(before.begin(), before.end(), window) == before.end() &&
        !IsWindowVisible(window)) {
      DestroyWindow(window);
    }
  }
}

bool QueryConversation(HCONV conversation, CONVINFO& info) {
  info = CONVINFO{};
  info.cb = sizeof info;
  return DdeQueryConvInfo(conversation, QID_SYNC, &info) != 0;
}

}  // namespace

std::function<UINT(DWORD*, PFNCALLBACK, DWORD)> DdeInitializeCall =
    [](DWORD* instance, PFNCALLBACK callback, DWORD commands) {
      return DdeInitializeA(instance, callback, commands, 0);
    };

TDdeLink& DdeLink() { return ProcessLink(); }

DWORD DdeInstanceId() { return instanceId; }

void RenewDdeInstanceAtNextReset() { passesSinceRenewal = kPassesPerRenewal; }

// --- TDdeString

TDdeString::TDdeString(DWORD instance, const std::string& text)
    : instance_(instance), handle_(DdeCreateStringHandleA(instance, text.c_str(), CP_WINANSI)) {}

TDdeString::TDdeString(TDdeString&& other) noexcept
    : instance_(other.instance_), handle_(std::exchange(other.handle_, nullptr)) {}

TDdeString& TDdeString::operator=(TDdeString&& other) noexcept {
  if (this != &other) {
    Reset();
    instance_ = other.instance_;
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void TDdeString::Reset() {
  if (handle_ != nullptr) DdeFreeStringHandle(instance_, handle_);
  handle_ = nullptr;
}

// --- TDdeLink

void TDdeLink::Reset(const std::string& service, const std::string& topic) {
  // A renewal that failed left no instance: tried again at every pass.
  if (instanceWanted && instanceId == 0) instanceId = InitializeInstance();
  // The message loop may have handled the server's terminate between two passes with
  // no disconnect notice (Wine sends none then): the conversation is looked at here,
  // so that one the server ended is found whatever notice did or did not come.
  CheckConversation();
  Disconnect();
  serviceHandle_.Reset();
  topicHandle_.Reset();
  ReleaseEnded();
  // Nothing of the old instance is left now: the conversation is gone, and so are
  // the name handles.
  if (instanceId != 0 && ++passesSinceRenewal >= kPassesPerRenewal) RenewInstance();
  service_ = service;
  topic_ = topic;
}

bool TDdeLink::Open(const std::function<bool()>& mayStart) {
  serviceHandle_ = TDdeString(instanceId, service_);
  topicHandle_ = TDdeString(instanceId, topic_);
  conversation_ = Connect();
  // A log-off query or a suspend notice met during the start's wait: no connect.
  if (conversation_ == nullptr && mayStart() &&
      RunStartCommand(service_, topic_, StartCalls, mayStart) && mayStart()) {
    conversation_ = Connect();
  }
  if (conversation_ == nullptr) return false;
  format_ = CF_TEXT;
  CONVINFO info;
  if (QueryConversation(conversation_, info) && info.wFmt != 0) format_ = info.wFmt;
  return true;
}

HCONV TDdeLink::Connect() const {
  // Without both names a connect would reach any server: count it as unanswered.
  if (!serviceHandle_ || !topicHandle_) return nullptr;
  CONVCONTEXT context{};
  context.cb = sizeof context;
  context.iCodePage = CP_WINANSI;
  const std::vector<HWND> before = ThreadWindows();
  if (WhileConnecting) WhileConnecting();
  const HCONV conversation =
      DdeConnect(instanceId, serviceHandle_.Get(), topicHandle_.Get(), &context);
  if (conversation == nullptr) DestroyWindowsLeftSince(before);
  return conversation;
}

bool TDdeLink::CheckConversation() {
  if (conversation_ == nullptr) return false;
  CONVINFO info;
  if (!QueryConversation(conversation_, info)) {
    Forget(conversation_);
    return false;
  }
  // A terminate that arrived before the previous answer was taken sits in the queue
  // unnoticed: a request's wait would only wake for it at its time-out. Handled here,
  // it ends the conversation at once (through the callback where DDEML reports it).
  MSG message;
  bool dispatched = false;
  while (conversation_ != nullptr &&
         PeekMessageW(&message, info.hwnd, WM_DDE_FIRST, WM_DDE_LAST, PM_REMOVE)) {
    DispatchMessageW(&message);
    dispatched = true;
  }
  if (conversation_ == nullptr) return false;
  if (dispatched && !QueryConversation(conversation_, info)) info.wStatus = 0;
  // Some DDEML versions (Wine's) mark the conversation ended without a disconnect notice.
  if ((info.wStatus & ST_CONNECTED) == 0) Forget(conversation_);
  return conversation_ != nullptr;
}

TReceived TDdeLink::Request(const std::string& item) const {
  TReceived received;
  if (conversation_ == nullptr) return received;
  HDDEDATA handle = nullptr;
  UINT error = DMLERR_NO_ERROR;
  {
    const TDdeString name(instanceId, item);
    if (!name) return received;
    // The transaction waits on the conversation it began with, whatever happens
    // while it waits.
    const HCONV conversation = conversation_;
    if (WhileRequesting) WhileRequesting(item);
    handle = DdeClientTransaction(nullptr, 0, conversation, name.Get(), format_, XTYP_REQUEST,
                                  kRequestTimeoutMs, nullptr);
    if (handle == nullptr) error = DdeGetLastError(instanceId);
  }
  if (handle == nullptr) {
    received.timedOut = error == DMLERR_DATAACKTIMEOUT;
    return received;
  }
  received.data = true;
  const TDdeData data(handle);
  DWORD size = 0;
  const BYTE* bytes = DdeAccessData(data.Get(), &size);
  if (bytes == nullptr) return received;
  received.text = ReceivedText(bytes, size);
  DdeUnaccessData(data.Get());
  return received;
}

void TDdeLink::Disconnect() {
  CancelDisconnectSoon();
  if (conversation_ == nullptr) return;
  // Forget it first: the disconnect may report back through the callback.
  const HCONV conversation = std::exchange(conversation_, nullptr);
  if (WhileDisconnecting) WhileDisconnecting();
  // Refused when the server has already ended it (its terminate was handled with no
  // notice): DDEML may still keep it, and the next reset lets go of it as of one
  // ended by the server (ReleaseEnded).
  if (!DdeDisconnect(conversation)) ended_ = conversation;
}

void TDdeLink::DisconnectSoon(std::function<void()> disconnect) {
  if (conversation_ == nullptr || disconnectTimer != 0) return;
  dueDisconnect = std::move(disconnect);
  disconnectTimer = SetTimer(nullptr, 0, kDisconnectSoonMs, &DisconnectWhenDue);
  // Without a timer (the system is out of them) it ends here and now.
  if (disconnectTimer == 0) Disconnect();
}

void TDdeLink::Forget(HCONV conversation) noexcept {
  if (conversation == nullptr || conversation != conversation_) return;
  ended_ = conversation;
  conversation_ = nullptr;
}

// Wine's DDEML keeps a conversation that the server ended: it sends no disconnect
// notice, DdeDisconnect refuses it, and while it exists every connect to the same
// service and topic fails. Only a new DDE instance lets go of it, so the instance is
// renewed when DDEML still knows the ended conversation after the disconnect.
void TDdeLink::ReleaseEnded() {
  if (ended_ == nullptr) return;
  const HCONV ended = std::exchange(ended_, nullptr);
  DdeDisconnect(ended);
  CONVINFO info;
  if (instanceId == 0 || !QueryConversation(ended, info)) return;
  RenewInstance();
}

void TDdeLink::Release() {
  Disconnect();
  serviceHandle_.Reset();
  topicHandle_.Reset();
  ended_ = nullptr;
}

// --- TDdeInstance

TDdeInstance::TDdeInstance() {
  if (instanceId != 0) return;
  instanceId = InitializeInstance();
  owner_ = instanceId != 0;
  instanceWanted = owner_;
  ForgetSilentItems();  // what the poll learnt was learnt with another instance
}

TDdeInstance::~TDdeInstance() {
  if (!owner_) return;
  instanceWanted = false;
  // The link's handles belong to the instance.
  ProcessLink().Release();
  if (instanceId != 0) DdeUninitialize(instanceId);
  instanceId = 0;
}

bool TDdeInstance::Valid() const { return owner_ && instanceId != 0; }

}  // namespace vantorel
