#include "tbalancer/dde_link_win.h"

#include <dde.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shared_state.h"
#include "tbalancer/poll_pass.h"

namespace vantorel {
namespace {

// How soon a disconnect asked for by DisconnectSoon runs: the shortest timer there is.
constexpr UINT kDisconnectSoonMs = USER_TIMER_MINIMUM;
// Standard application class, no filters: the instance may act as client and server.
constexpr DWORD kInstanceCommands = APPCLASS_STANDARD;
// Room for any separator text of the regional settings, with its zero.
constexpr int kSeparatorCapacity = 8;

// The link, for the two callbacks that carry no pointer of ours (DDEML's and the
// disconnect's thread timer). Set while the link exists, which is before it makes an
// instance or a timer.
TTBalancerLink* gLink = nullptr;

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

// Read at every pass, so that a change of the regional settings shows at the next.
char UserDecimalSeparator() {
  char text[kSeparatorCapacity] = {};
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, kSeparatorCapacity);
  return DecimalSeparatorOf(length > 0 ? std::string_view(text) : std::string_view());
}

}  // namespace

// A DDE exchange of the link under way (a pass, the close's disconnect) for its life.
class TTBalancerLink::TExchange {
 public:
  explicit TExchange(TTBalancerLink& link) : link_(link) { ++link_.exchangesRunning_; }
  TExchange(const TExchange&) = delete;
  TExchange& operator=(const TExchange&) = delete;
  ~TExchange() {
    if (--link_.exchangesRunning_ == 0 && link_.exchangeEnded_) link_.exchangeEnded_();
  }

 private:
  TTBalancerLink& link_;
};

// Marks a pass as running for its whole life, however it ends.
class TTBalancerLink::TRunningPass {
 public:
  explicit TRunningPass(TTBalancerLink& link) : link_(link) { link_.passRunning_ = true; }
  TRunningPass(const TRunningPass&) = delete;
  TRunningPass& operator=(const TRunningPass&) = delete;
  ~TRunningPass() { link_.passRunning_ = false; }

 private:
  TTBalancerLink& link_;
};

// The link as the requests of a pass see it.
class TTBalancerLink::TServer : public TPassServer {
 public:
  explicit TServer(TTBalancerLink& link) : link_(link) {}

  bool MayAsk() override { return !link_.PassMustEnd() && link_.CheckConversation(); }

  TRequestResult Request(const std::string& item) override {
    const TReceived received = link_.Request(item);
    if (received.data) return {TRequestOutcome::Data, received.text};
    // No data because the conversation ended during the wait: no answer of the item's,
    // neither a refusal nor a silence of its own.
    if (!link_.CheckConversation()) return {TRequestOutcome::Ended, std::string()};
    if (received.timedOut) return {TRequestOutcome::TimedOut, std::string()};
    return {TRequestOutcome::Refused, std::string()};
  }

  // GetTickCount64, which the 32-bit program supplies itself where Windows lacks it
  // (core/tick_count_win.h); the display worker tells the values' ages by it.
  std::uint64_t NowMs() override { return GetTickCount64(); }

 private:
  TTBalancerLink& link_;
};

TTBalancerLink& DdeLink() {
  static TTBalancerLink link;
  return link;
}

DWORD DdeInstanceId() { return DdeLink().InstanceId(); }

void RenewDdeInstanceAtNextReset() { DdeLink().RenewInstanceAtNextReset(); }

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

// --- TTBalancerLink: its life and the callbacks

TTBalancerLink::TTBalancerLink() { gLink = this; }

TTBalancerLink::~TTBalancerLink() { gLink = nullptr; }

// The only event the link waits for is the server ending the conversation.
HDDEDATA CALLBACK TTBalancerLink::DdeCallback(UINT type, UINT, HCONV conversation, HSZ, HSZ,
                                              HDDEDATA, ULONG_PTR, ULONG_PTR) {
  if (type == XTYP_DISCONNECT && gLink != nullptr) gLink->Forget(conversation);
  return nullptr;
}

// A thread timer, not a message to a window: any loop that dispatches this thread's
// messages runs it (a message box's too), and the link needs no window of its own.
void CALLBACK TTBalancerLink::DisconnectWhenDue(HWND, UINT, UINT_PTR, DWORD) {
  if (gLink != nullptr) gLink->DisconnectAsExchange();
}

// --- The DDE instance

DWORD TTBalancerLink::InitializeInstance() {
  DWORD id = 0;
  const UINT result = DdeInitializeCall ? DdeInitializeCall(&id, &DdeCallback, kInstanceCommands)
                                        : DdeInitializeA(&id, &DdeCallback, kInstanceCommands, 0);
  return result == DMLERR_NO_ERROR ? id : 0;
}

// A new instance for the old one. Everything made with the old one (conversation,
// string handles) must be gone. When no new one can be made, the identifier stays 0
// and the next reset tries again.
void TTBalancerLink::RenewInstance() {
  if (instanceId_ != 0) DdeUninitialize(instanceId_);
  instanceId_ = InitializeInstance();
  passesSinceRenewal_ = 0;
}

// --- The poll

bool TTBalancerLink::PassMustEnd() {
  if (!cutShortForUser_ && passEndQuestion_ && passEndQuestion_()) cutShortForUser_ = true;
  return closeAfterPass_ || cutShortForUser_;
}

// True when the pass had contact with the server (see RequestItems). The
// conversation stays open until the next pass or the shutdown.
bool TTBalancerLink::RunPass() {
  Reset(kTBalancerService, kTBalancerTopic);
  // A close, or what the user asked for, met while the reset ended the old
  // conversation: no new one.
  if (PassMustEnd()) return false;
  // A log-off query or a suspend notice during the connect: the fan controller's
  // software may have quit for it, and is not started again now. Nor for what the
  // user asked for meanwhile: it runs first.
  if (!Open([this] { return !PassMustEnd(); })) return false;
  // Connected stays as it is until the alarm item has been asked.
  TServer server(*this);
  return RequestItems(server, silentItems_, SharedState, UserDecimalSeparator());
}

void TTBalancerLink::Poll() {
  // On Windows, DDEML's synchronous request dispatches this thread's messages while
  // it waits, timer ticks among them: a pass begun there would take the conversation
  // away from the request that waits on it. Passes never overlap.
  if (passRunning_) return;
  if (closedSincePass_) {
    SharedState.ItemValues.ForgetAnswers();
    closedSincePass_ = false;
  }
  const TExchange exchange(*this);
  const TRunningPass running(*this);
  cutShortForUser_ = false;
  bool contact = false;
  try {
    contact = RunPass();
  } catch (const std::exception&) {
    // Out of memory, say: the pass failed like one without contact, and the next
    // pass tries again.
  }
  if (closeAfterPass_) {
    // Cut short by the close: it learnt nothing that could stand for the whole pass.
    // A close met inside this disconnect finds nothing more to end, and leaves no mark
    // for the next pass.
    Disconnect();
    closeAfterPass_ = false;
    return;
  }
  // Cut short for what the user asked: as the alarm's last request left it.
  if (cutShortForUser_) return;
  // As the alarm's request left it, or false for a pass that never got so far.
  SharedState.Connected = contact;
}

// Marks the link closed since the last pass, and leaves the close to a running pass:
// true when one runs. Windows delivers sent messages (the log-off query, a suspend
// notice) while a synchronous request waits; ending the conversation under that
// request frees what DDEML still uses when the request returns (Wine's crashes
// there). The pass asks nothing more and closes the link when it ends.
bool TTBalancerLink::LeaveCloseToPass() {
  closedSincePass_ = true;
  if (!passRunning_) return false;
  closeAfterPass_ = true;
  return true;
}

// A disconnect outside a pass is an exchange like any other: no window opens inside it.
void TTBalancerLink::DisconnectAsExchange() {
  const TExchange exchange(*this);
  Disconnect();
}

// --- The conversation

void TTBalancerLink::Reset(const std::string& service, const std::string& topic) {
  // A renewal that failed left no instance: tried again at every pass.
  if (instanceWanted_ && instanceId_ == 0) instanceId_ = InitializeInstance();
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
  if (instanceId_ != 0 && ++passesSinceRenewal_ >= kPassesPerRenewal) RenewInstance();
  service_ = service;
  topic_ = topic;
}

bool TTBalancerLink::Open(const std::function<bool()>& mayStart) {
  serviceHandle_ = TDdeString(instanceId_, service_);
  topicHandle_ = TDdeString(instanceId_, topic_);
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

HCONV TTBalancerLink::Connect() const {
  // Without both names a connect would reach any server: count it as unanswered.
  if (!serviceHandle_ || !topicHandle_) return nullptr;
  CONVCONTEXT context{};
  context.cb = sizeof context;
  context.iCodePage = CP_WINANSI;
  const std::vector<HWND> before = ThreadWindows();
  if (WhileConnecting) WhileConnecting();
  const HCONV conversation =
      DdeConnect(instanceId_, serviceHandle_.Get(), topicHandle_.Get(), &context);
  if (conversation == nullptr) DestroyWindowsLeftSince(before);
  return conversation;
}

bool TTBalancerLink::CheckConversation() {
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

TReceived TTBalancerLink::Request(const std::string& item) const {
  TReceived received;
  if (conversation_ == nullptr) return received;
  HDDEDATA handle = nullptr;
  UINT error = DMLERR_NO_ERROR;
  {
    const TDdeString name(instanceId_, item);
    if (!name) return received;
    // The transaction waits on the conversation it began with, whatever happens
    // while it waits.
    const HCONV conversation = conversation_;
    if (WhileRequesting) WhileRequesting(item);
    handle = DdeClientTransaction(nullptr, 0, conversation, name.Get(), format_, XTYP_REQUEST,
                                  kRequestTimeoutMs, nullptr);
    if (handle == nullptr) error = DdeGetLastError(instanceId_);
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

void TTBalancerLink::Disconnect() {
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

void TTBalancerLink::DisconnectSoon() {
  if (conversation_ == nullptr || disconnectTimer_ != 0) return;
  disconnectTimer_ = SetTimer(nullptr, 0, kDisconnectSoonMs, &DisconnectWhenDue);
  // Without a timer (the system is out of them) it ends here and now.
  if (disconnectTimer_ == 0) Disconnect();
}

void TTBalancerLink::CancelDisconnectSoon() {
  if (disconnectTimer_ == 0) return;
  KillTimer(nullptr, disconnectTimer_);
  disconnectTimer_ = 0;
}

void TTBalancerLink::Forget(HCONV conversation) noexcept {
  if (conversation == nullptr || conversation != conversation_) return;
  ended_ = conversation;
  conversation_ = nullptr;
}

// Wine's DDEML keeps a conversation that the server ended: it sends no disconnect
// notice, DdeDisconnect refuses it, and while it exists every connect to the same
// service and topic fails. Only a new DDE instance lets go of it, so the instance is
// renewed when DDEML still knows the ended conversation after the disconnect.
void TTBalancerLink::ReleaseEnded() {
  if (ended_ == nullptr) return;
  const HCONV ended = std::exchange(ended_, nullptr);
  DdeDisconnect(ended);
  CONVINFO info;
  if (instanceId_ == 0 || !QueryConversation(ended, info)) return;
  RenewInstance();
}

void TTBalancerLink::Release() {
  Disconnect();
  serviceHandle_.Reset();
  topicHandle_.Reset();
  ended_ = nullptr;
}

}  // namespace vantorel
