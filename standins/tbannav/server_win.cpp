#include "standins/tbannav/server_win.h"

#include <dde.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "standins/tbannav/items.h"
#include "standins/tbannav/log_lines.h"

namespace tbannav {
namespace {

constexpr UINT_PTR kCheckTimer = 1;
constexpr UINT_PTR kEndTimer = 2;
constexpr UINT_PTR kAnswerTimer = 3;
// The server's terminate follows its last answer when the client's next request comes,
// or after this delay. Posted right behind the data, it could reach Wine's DDEML
// client before the client has taken the data, and then the client's next wait would
// not wake up for it and run into the request's time-out.
constexpr UINT kEndDelayMs = 100;
// A client that never answers the server's terminate is forgotten after this.
constexpr uint64_t kTerminateGraceMs = 5000;
// Atom names hold at most 255 characters.
constexpr int kAtomNameCapacity = 256;
// A DDEACK word with fAck clear and no application code.
constexpr UINT_PTR kNegativeAck = 0;

uint64_t NowMs() { return GetTickCount64(); }

std::string AtomName(ATOM atom) {
  if (atom == 0) return {};
  char buffer[kAtomNameCapacity];
  const UINT length = GlobalGetAtomNameA(atom, buffer, kAtomNameCapacity);
  return std::string(buffer, length);
}

ATOM AddAtom(std::string_view name) { return GlobalAddAtomA(std::string(name).c_str()); }

// A DDEDATA block answering a request: the client releases it (fRelease) and sends
// no acknowledgement (fAckReq clear).
HGLOBAL MakeDdeData(const Answer& answer) {
  const size_t valueSize = answer.bytes.size() + (answer.terminator ? 1 : 0);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT,
                               offsetof(DDEDATA, Value) + valueSize);
  if (memory == nullptr) return nullptr;
  auto* data = static_cast<DDEDATA*>(GlobalLock(memory));
  if (data == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  data->fResponse = 1;
  data->fRelease = 1;
  data->cfFormat = CF_TEXT;
  // The value runs past the one-byte Value array that the header declares.
  BYTE* value = reinterpret_cast<BYTE*>(data) + offsetof(DDEDATA, Value);
  if (!answer.bytes.empty()) std::memcpy(value, answer.bytes.data(), answer.bytes.size());
  GlobalUnlock(memory);  // GMEM_ZEROINIT already wrote the terminator
  return memory;
}

// Posts an acknowledgement; on failure frees the packed parameter and says so, so
// the caller can free what it carried.
bool PostAck(HWND window, HWND client, UINT_PTR status, UINT_PTR carried) {
  const LPARAM lParam = PackDDElParam(WM_DDE_ACK, status, carried);
  if (PostMessageW(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(window), lParam)) return true;
  FreeDDElParam(WM_DDE_ACK, lParam);
  return false;
}

template <typename Handler>
LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Handler handler) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* server = reinterpret_cast<DdeServer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (server == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return handler(*server);
  } catch (...) {
    // Nothing may unwind into the system; the message counts as handled.
    return 0;
  }
}

bool RegisterClassOnce(HINSTANCE instance, const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

DdeServer::DdeServer(HINSTANCE instance, ScenarioFile& scenario)
    : instance_(instance), scenario_(scenario) {}

DdeServer::~DdeServer() {
  EndAll();
  if (server_ != nullptr) DestroyWindow(server_);
}

bool DdeServer::Start() {
  if (!RegisterClassOnce(instance_, kServerWindowClass, ServerProc) ||
      !RegisterClassOnce(instance_, kConversationWindowClass, ConversationProc)) {
    return false;
  }
  // Hidden top-level window: never shown, so it takes no place on screen or taskbar.
  server_ = CreateWindowExW(WS_EX_TOOLWINDOW, kServerWindowClass, L"tbannav", WS_POPUP, 0, 0, 0, 0,
                            nullptr, nullptr, instance_, this);
  if (server_ == nullptr) return false;
  SetTimer(server_, kCheckTimer, static_cast<UINT>(kReloadIntervalMs), nullptr);
  return true;
}

LRESULT CALLBACK DdeServer::ServerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Dispatch(window, message, wParam, lParam, [&](DdeServer& server) {
    return server.OnServerMessage(window, message, wParam, lParam);
  });
}

LRESULT CALLBACK DdeServer::ConversationProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  return Dispatch(window, message, wParam, lParam, [&](DdeServer& server) {
    return server.OnConversationMessage(window, message, wParam, lParam);
  });
}

LRESULT DdeServer::OnServerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DDE_INITIATE:
      OnInitiate(reinterpret_cast<HWND>(wParam), lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kCheckTimer) OnTimer();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        EndAll();
        DestroyWindow(window);
      }
      return 0;
    case WM_CLOSE:
      EndAll();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kCheckTimer);
      server_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void DdeServer::OnInitiate(HWND client, LPARAM lParam) {
  // The initiate is sent, not posted: its atoms stay the client's.
  const std::string application = AtomName(LOWORD(lParam));
  const std::string topic = AtomName(HIWORD(lParam));
  if (client == nullptr || !InitiateMatches(application, topic)) return;
  scenario_.Refresh(NowMs());
  // Logged when it came, answered when the delay is over.
  const uint64_t now = NowMs();
  const int delayMs = scenario_.Current().initiateDelayMs;
  if (delayMs > 0) Sleep(static_cast<DWORD>(delayMs));
  if (scenario_.Current().conversations == ConversationMode::kRefuse) {
    scenario_.RequestLog().Write(ConnectLine(now, 0, false));
    return;
  }
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kConversationWindowClass, L"", WS_POPUP, 0, 0, 0,
                                0, nullptr, nullptr, instance_, this);
  if (window == nullptr) return;
  Conversation& conversation = conversations_[window];
  conversation.number = ++lastConversation_;
  conversation.client = client;
  scenario_.RequestLog().Write(ConnectLine(now, conversation.number, true));
  // Fresh atoms for the answer: the client deletes those of the acknowledgement.
  const LPARAM names = MAKELPARAM(AddAtom(kServiceName), AddAtom(kTopicName));
  SendMessageW(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(window), names);
}

LRESULT DdeServer::OnConversationMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool dde = message >= WM_DDE_FIRST && message <= WM_DDE_LAST && message != WM_DDE_INITIATE;
  const bool timer = message == WM_TIMER && (wParam == kEndTimer || wParam == kAnswerTimer);
  if (!dde && !timer) return DefWindowProcW(window, message, wParam, lParam);
  const auto found = conversations_.find(window);
  if (found == conversations_.end()) return 0;
  Conversation& conversation = found->second;
  switch (message) {
    case WM_TIMER:
      if (wParam == kAnswerTimer) {
        SendDueAnswers(window, conversation);
      } else {
        EndByServer(window, conversation);
      }
      return 0;
    case WM_DDE_REQUEST:
      OnRequest(window, conversation, lParam);
      return 0;
    case WM_DDE_TERMINATE:
      OnTerminate(window, conversation);
      return 0;
    case WM_DDE_ACK: {
      // Nothing the server sends asks for an acknowledgement; free what one carries.
      UINT_PTR status = 0;
      UINT_PTR item = 0;
      UnpackDDElParam(WM_DDE_ACK, lParam, &status, &item);
      FreeDDElParam(WM_DDE_ACK, lParam);
      if (item != 0) GlobalDeleteAtom(static_cast<ATOM>(item));
      return 0;
    }
    default:
      RefuseTransaction(window, conversation, message, lParam);
      return 0;
  }
}

void DdeServer::OnRequest(HWND window, Conversation& conversation, LPARAM lParam) {
  UINT_PTR format = 0;
  UINT_PTR item = 0;
  UnpackDDElParam(WM_DDE_REQUEST, lParam, &format, &item);
  FreeDDElParam(WM_DDE_REQUEST, lParam);
  const auto itemAtom = static_cast<ATOM>(item);
  const std::string name = AtomName(itemAtom);
  const uint64_t now = NowMs();
  scenario_.Refresh(now);
  const bool answersOver = conversation.state.endedByServer;
  const Answer answer =
      AnswerRequest(scenario_.Current(), history_, conversation.state, name, format == CF_TEXT);
  scenario_.RequestLog().Write(RequestLine(now, conversation.number, answer, name));
  const int delayMs = scenario_.Current().answerDelayMs;
  if (answer.kind != AnswerKind::kNone && (delayMs > 0 || !conversation.pending.empty())) {
    // Held back, on a timer: the server goes on serving initiates and terminates.
    conversation.pending.push_back({now + static_cast<uint64_t>(delayMs), answer, itemAtom, name});
    SendDueAnswers(window, conversation);
    return;
  }
  Deliver(window, conversation, answer, itemAtom);
  if (answer.endConversation) {
    ScheduleEnd(window);
  } else if (answersOver) {
    EndByServer(window, conversation);
  }
}

void DdeServer::Deliver(HWND window, Conversation& conversation, const Answer& answer, ATOM item) {
  // The request's item atom travels on with the answer, or is deleted here.
  switch (answer.kind) {
    case AnswerKind::kData:
      SendValue(window, conversation.client, answer, item);
      break;
    case AnswerKind::kNack:
      if (!PostAck(window, conversation.client, kNegativeAck, item)) GlobalDeleteAtom(item);
      break;
    case AnswerKind::kNone:
      GlobalDeleteAtom(item);
      break;
  }
}

void DdeServer::SendDueAnswers(HWND window, Conversation& conversation) {
  KillTimer(window, kAnswerTimer);
  const uint64_t now = NowMs();
  while (!conversation.pending.empty() && conversation.pending.front().dueMs <= now) {
    PendingAnswer next = std::move(conversation.pending.front());
    conversation.pending.pop_front();
    Deliver(window, conversation, next.answer, next.item);
    scenario_.RequestLog().Write(SentLine(now, conversation.number, next.answer, next.name));
    if (next.answer.endConversation) ScheduleEnd(window);
  }
  if (conversation.pending.empty()) return;
  const uint64_t wait = conversation.pending.front().dueMs - now;
  SetTimer(window, kAnswerTimer, static_cast<UINT>(wait), nullptr);
}

void DdeServer::DropPending(HWND window, Conversation& conversation) {
  KillTimer(window, kAnswerTimer);
  for (const PendingAnswer& answer : conversation.pending) GlobalDeleteAtom(answer.item);
  conversation.pending.clear();
}

void DdeServer::SendValue(HWND window, HWND client, const Answer& answer, ATOM item) {
  HGLOBAL data = MakeDdeData(answer);
  if (data == nullptr) {
    if (!PostAck(window, client, kNegativeAck, item)) GlobalDeleteAtom(item);
    return;
  }
  const LPARAM lParam = PackDDElParam(WM_DDE_DATA, reinterpret_cast<UINT_PTR>(data), item);
  if (PostMessageW(client, WM_DDE_DATA, reinterpret_cast<WPARAM>(window), lParam)) return;
  GlobalFree(data);
  FreeDDElParam(WM_DDE_DATA, lParam);
  GlobalDeleteAtom(item);
}

void DdeServer::RefuseTransaction(HWND window, Conversation& conversation, UINT message,
                                  LPARAM lParam) {
  // Advise, unadvise, poke and execute are not served. A negative acknowledgement
  // hands back the item atom (or the command block), and the client frees the data
  // it offered.
  UINT_PTR low = 0;
  UINT_PTR carried = static_cast<UINT_PTR>(lParam);
  if (message != WM_DDE_EXECUTE) {
    UnpackDDElParam(message, lParam, &low, &carried);
    FreeDDElParam(message, lParam);
  }
  const bool isAtom = message != WM_DDE_EXECUTE;
  if (conversation.state.endedByServer ||
      !PostAck(window, conversation.client, kNegativeAck, carried)) {
    if (isAtom && carried != 0) GlobalDeleteAtom(static_cast<ATOM>(carried));
  }
}

void DdeServer::OnTerminate(HWND window, Conversation& conversation) {
  // The client's terminate either answers the server's own or asks for one back.
  if (!conversation.terminatePosted) {
    if (scenario_.Current().answerTerminate) {
      PostMessageW(conversation.client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
    }
    scenario_.RequestLog().Write(TerminateLine(NowMs(), conversation.number, false));
  }
  Drop(window);
}

void DdeServer::ScheduleEnd(HWND window) { SetTimer(window, kEndTimer, kEndDelayMs, nullptr); }

void DdeServer::EndByServer(HWND window, Conversation& conversation) {
  KillTimer(window, kEndTimer);
  // Answers still held back never go out once the conversation has ended.
  DropPending(window, conversation);
  if (conversation.terminatePosted) return;
  conversation.state.endedByServer = true;
  conversation.terminatePosted = true;
  conversation.endedAtMs = NowMs();
  PostMessageW(conversation.client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
  scenario_.RequestLog().Write(TerminateLine(conversation.endedAtMs, conversation.number, true));
}

void DdeServer::OnTimer() {
  const uint64_t now = NowMs();
  scenario_.Refresh(now);
  // Forget conversations whose client went away without a terminate, or that never
  // answered the server's own terminate.
  std::vector<HWND> stale;
  for (const auto& [window, conversation] : conversations_) {
    const bool overdue =
        conversation.terminatePosted && now - conversation.endedAtMs >= kTerminateGraceMs;
    if (overdue || !IsWindow(conversation.client)) stale.push_back(window);
  }
  for (HWND window : stale) Drop(window);
}

void DdeServer::EndAll() {
  std::vector<HWND> windows;
  for (auto& [window, conversation] : conversations_) {
    if (IsWindow(conversation.client)) EndByServer(window, conversation);
    windows.push_back(window);
  }
  for (HWND window : windows) Drop(window);
}

void DdeServer::Drop(HWND window) {
  const auto found = conversations_.find(window);
  if (found != conversations_.end()) DropPending(window, found->second);
  conversations_.erase(window);
  DestroyWindow(window);
}

}  // namespace tbannav
