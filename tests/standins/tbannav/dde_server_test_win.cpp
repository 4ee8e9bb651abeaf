// Starts tbannav.exe from this test's folder with scenarios in a temporary folder and
// talks to it through DDEML exactly as the program's poll does: a DDE instance with
// command flags 0, CP_WINANSI string handles and conversation context, synchronous
// CF_TEXT requests.
#include <windows.h>
// ddeml.h needs the declarations of windows.h first.
#include <ddeml.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standins/tbannav/files_win.h"
#include "standins/tbannav/items.h"
#include "standins/tbannav/server_win.h"
#include "tests/support/win_test_support.h"

namespace tbannav {
namespace {

constexpr DWORD kClientTimeoutMs = 10000;       // the poll's request time-out
constexpr DWORD kShortTimeoutMs = 1000;         // where a request is meant to time out
constexpr DWORD kServerStartTimeoutMs = 20000;  // a first start under Wine can be slow
constexpr DWORD kExitTimeoutMs = 10000;
constexpr DWORD kReloadWaitMs = 5000;  // the server checks its file every 200 ms
constexpr DWORD kPollStepMs = 20;
constexpr DWORD kDistinctWriteTimeMs = 50;  // lets the file system give a new write time
constexpr DWORD kDropWaitMs = 3000;         // below the server's 5 s grace for silent clients

std::atomic<int> gDisconnects{0};

HDDEDATA CALLBACK ClientCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
  if (type == XTYP_DISCONNECT) ++gDisconnects;
  return nullptr;
}

std::wstring ThisProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full(path, length);
  return full.substr(0, full.find_last_of(L"\\/"));
}

// Runs the predicate, pumping this thread's messages, until it holds or time runs out.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (done()) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(kPollStepMs);
  }
}

// A folder of the case's own, removed with what it holds.
using TempFolder = vantorel::test::TTempFolder;

// Replaces the file in one step, so the server never reads half of it.
void WriteFileAtOnce(const std::wstring& path, const std::string& bytes) {
  const std::wstring temporary = path + L".new";
  {
    const UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.Valid());
    DWORD written = 0;
    WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ASSERT_EQ(written, bytes.size());
  }
  ASSERT_TRUE(MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
}

// The lines of a log; none while it does not exist.
std::vector<std::string> ReadLines(const std::wstring& path) {
  std::vector<std::string> lines;
  const std::string text = ReadWholeFile(path).value_or("");
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
  std::vector<std::string> kept;
  for (const auto& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) kept.push_back(line);
  }
  return kept;
}

// The value of "key=" in a log line: up to the next blank, or the rest for "item=".
std::string Field(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + key.size() + 2;
  if (key == "item" || key == "args") return line.substr(start);
  return line.substr(start, line.find(' ', start) - start);
}

// Sets an environment variable for the processes this test starts; restores it after.
using ScopedEnvironment = vantorel::test::TScopedEnvironment;

// A started tbannav.exe; ended by its handle when the test is done, whatever happened.
class ServerProcess {
 public:
  explicit ServerProcess(const std::wstring& arguments) {
    const std::wstring program = ThisProgramFolder() + L"\\tbannav.exe";
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
      CloseHandle(info.hThread);
      process_ = info.hProcess;
      pid_ = info.dwProcessId;
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, kExitTimeoutMs);
    CloseHandle(process_);
  }

  bool Started() const { return process_ != nullptr; }
  DWORD Pid() const { return pid_; }

  // The server's listening window, once it exists.
  HWND WaitForWindow() const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
          found = FirstWindow(kServerWindowClass);
          return found != nullptr || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
        },
        kServerStartTimeoutMs);
    return found;
  }

  int ConversationWindows() const { return CountWindows(kConversationWindowClass); }

  // The exit code once the process has ended on its own, else nothing.
  std::optional<DWORD> WaitForExit(DWORD timeoutMs) const {
    if (!WaitUntil([&] { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, timeoutMs)) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  // Top-level windows of the class that belong to this process.
  std::vector<HWND> Windows(const wchar_t* windowClass) const {
    std::vector<HWND> windows;
    for (HWND window = FindWindowExW(nullptr, nullptr, windowClass, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, windowClass, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == pid_) windows.push_back(window);
    }
    return windows;
  }
  HWND FirstWindow(const wchar_t* windowClass) const {
    const auto windows = Windows(windowClass);
    return windows.empty() ? nullptr : windows.front();
  }
  int CountWindows(const wchar_t* windowClass) const {
    return static_cast<int>(Windows(windowClass).size());
  }

  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// A DDEML instance with the poll's command flags (0) and a callback that counts
// XTYP_DISCONNECT.
class DdeInstance {
 public:
  DdeInstance() {
    if (DdeInitializeA(&id_, ClientCallback, 0, 0) != DMLERR_NO_ERROR) id_ = 0;
  }
  DdeInstance(const DdeInstance&) = delete;
  DdeInstance& operator=(const DdeInstance&) = delete;
  ~DdeInstance() {
    if (id_ != 0) DdeUninitialize(id_);
  }
  DWORD Id() const { return id_; }

 private:
  DWORD id_ = 0;
};

class StringHandle {
 public:
  StringHandle(DWORD instance, const std::string& text)
      : instance_(instance), handle_(DdeCreateStringHandleA(instance, text.c_str(), CP_WINANSI)) {}
  StringHandle(const StringHandle&) = delete;
  StringHandle& operator=(const StringHandle&) = delete;
  ~StringHandle() {
    if (handle_ != nullptr) DdeFreeStringHandle(instance_, handle_);
  }
  HSZ Get() const { return handle_; }

 private:
  DWORD instance_;
  HSZ handle_;
};

// One DDE conversation opened the way the poll opens it.
class ClientConversation {
 public:
  explicit ClientConversation(DWORD instance) : instance_(instance) {
    const StringHandle service(instance, std::string(kServiceName));
    const StringHandle topic(instance, std::string(kTopicName));
    CONVCONTEXT context{};
    context.cb = sizeof context;
    context.iCodePage = CP_WINANSI;
    conversation_ = DdeConnect(instance, service.Get(), topic.Get(), &context);
    if (conversation_ == nullptr) return;
    CONVINFO info{};
    info.cb = sizeof info;
    if (DdeQueryConvInfo(conversation_, QID_SYNC, &info) != 0 && info.wFmt != 0) {
      format_ = info.wFmt;
    }
  }
  ClientConversation(const ClientConversation&) = delete;
  ClientConversation& operator=(const ClientConversation&) = delete;
  ~ClientConversation() {
    if (conversation_ != nullptr) DdeDisconnect(conversation_);
  }

  bool Open() const { return conversation_ != nullptr; }
  UINT Format() const { return format_; }

  // The conversation's ST_ flags as the client's DDEML sees them; 0 when unknown.
  UINT Status() const {
    CONVINFO info{};
    info.cb = sizeof info;
    if (conversation_ == nullptr || DdeQueryConvInfo(conversation_, QID_SYNC, &info) == 0) return 0;
    return info.wStatus;
  }

  struct Reply {
    std::optional<std::string> bytes;  // every byte of the data, or none
    UINT error = DMLERR_NO_ERROR;
  };

  Reply Request(const std::string& item, DWORD timeoutMs = kClientTimeoutMs) const {
    return RequestAs(item, format_, timeoutMs);
  }

  Reply RequestAs(const std::string& item, UINT format, DWORD timeoutMs) const {
    Reply reply;
    const StringHandle name(instance_, item);
    HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation_, name.Get(), format,
                                         XTYP_REQUEST, timeoutMs, nullptr);
    if (data == nullptr) {
      reply.error = DdeGetLastError(instance_);
      return reply;
    }
    DWORD size = 0;
    const BYTE* bytes = DdeAccessData(data, &size);
    if (bytes != nullptr) {
      reply.bytes = std::string(reinterpret_cast<const char*>(bytes), size);
      DdeUnaccessData(data);
    }
    DdeFreeDataHandle(data);
    return reply;
  }

 private:
  DWORD instance_;
  HCONV conversation_ = nullptr;
  UINT format_ = CF_TEXT;
};

std::string WithTerminator(const std::string& value) { return value + '\0'; }

class TbannavServer : public ::testing::Test {
 protected:
  void SetUp() override {
    gDisconnects = 0;
    ASSERT_NE(dde_.Id(), 0u);
  }

  std::wstring ScenarioPath() const { return folder_.File(L"scenario.ini"); }
  std::wstring StartLog() const { return folder_.File(L"start.log"); }
  std::wstring RequestLog() const { return folder_.File(L"requests.log"); }

  // The scenario text with a [log] section that points into the test's folder.
  std::string WithLogs(const std::string& scenario) const {
    return scenario + "\n[log]\nstart=start.log\nrequests=requests.log\n";
  }

  // Writes the scenario and starts a server on it that listens.
  void StartServer(const std::string& scenario) {
    WriteFileAtOnce(ScenarioPath(), WithLogs(scenario));
    server_.emplace(L"\"" + ScenarioPath() + L"\"");
    ASSERT_TRUE(server_->Started());
    ASSERT_NE(server_->WaitForWindow(), nullptr) << "the server did not come up";
  }

  // Destroyed in reverse order: the server ends before its folder goes.
  TempFolder folder_;
  DdeInstance dde_;
  const DWORD instance_ = dde_.Id();
  std::optional<ServerProcess> server_;
};

// A scenario serving every item with a value of its own, most of them texts that a
// desynchronised client would mix up.
std::string AllItemsScenario(std::vector<std::string>& values) {
  std::string text = "[items]\n";
  values.clear();
  for (size_t i = 0; i < ItemNames().size(); ++i) {
    values.push_back("v" + std::to_string(i * 7 + 3) + "-" + ItemNames()[i]);
    text += ItemNames()[i] + "=" + values.back() + "\n";
  }
  return text;
}

TEST_F(TbannavServer, AnswersEveryItemInOrderOnFreshConversations) {
  std::vector<std::string> values;
  StartServer(AllItemsScenario(values));
  constexpr int kPasses = 2;
  for (int pass = 0; pass < kPasses; ++pass) {
    const ClientConversation conversation(instance_);
    ASSERT_TRUE(conversation.Open()) << "pass " << pass;
    EXPECT_EQ(conversation.Format(), static_cast<UINT>(CF_TEXT));
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    std::vector<ClientConversation::Reply> replies;
    for (const auto& item : ItemNames()) replies.push_back(conversation.Request(item));
    QueryPerformanceCounter(&end);
    std::printf("pass %d: %d requests in %.1f ms\n", pass + 1, kItemCount,
                1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart));
    for (size_t i = 0; i < replies.size(); ++i) {
      EXPECT_EQ(replies[i].bytes, WithTerminator(values[i]))
          << "pass " << pass << " " << ItemNames()[i];
    }
  }
  // Each disconnect ended the server's side of the conversation too.
  EXPECT_TRUE(WaitUntil([&] { return server_->ConversationWindows() == 0; }, kDropWaitMs));
  // The server saw the requests in the same order and answered each with data.
  const auto requests = LinesStartingWith(ReadLines(RequestLog()), "request ");
  ASSERT_EQ(requests.size(), static_cast<size_t>(kPasses * kItemCount));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(Field(requests[i], "item"), ItemNames()[i % kItemCount]);
    EXPECT_EQ(Field(requests[i], "answer"), "data");
    EXPECT_EQ(Field(requests[i], "conv"), i < kItemCount ? "1" : "2");
  }
}

TEST_F(TbannavServer, ServesArbitraryBytesExactly) {
  StartServer(
      "[behaviour]\n"
      "no_terminator=tempname(1), flow_unit(0)\n"
      "[items]\n"
      "alarm=\\x01\\x02\\r\\n\\t\\\\ \\xB0\\xFF end\n"
      "tempname(0)=\\*5000:A\n"
      "tempname(1)=CPU\n"
      "tempname(2)=a\\x00b\n"
      "temp(0)=\\x2045\\x20\n"
      "flow_unit(0)=\n"
      "flow_unit(1)=\n");
  const ClientConversation conversation(instance_);
  ASSERT_TRUE(conversation.Open());
  struct Case {
    const char* item;
    std::string bytes;
  };
  const Case cases[] = {
      {"alarm", WithTerminator("\x01\x02\r\n\t\\ \xB0\xFF end")},
      {"tempname(0)", WithTerminator(std::string(5000, 'A'))},
      {"tempname(1)", "CPU"},
      {"tempname(2)", std::string("a\0b\0", 4)},
      {"temp(0)", WithTerminator(" 45 ")},
      {"flow_unit(0)", ""},
      {"flow_unit(1)", WithTerminator("")},
  };
  for (const auto& c : cases) {
    const auto reply = conversation.Request(c.item);
    ASSERT_TRUE(reply.bytes.has_value()) << c.item << " error " << std::hex << reply.error;
    EXPECT_EQ(*reply.bytes, c.bytes) << c.item;
  }
}

TEST_F(TbannavServer, RefusedItemsGiveNoDataAndTheNextItemStillArrives) {
  StartServer(
      "[behaviour]\n"
      "nack=temp(2),mode(1)\n"
      "[items]\n"
      "temp(1)=81\ntemp(2)=82\ntemp(3)=83\nmode(1)=1\nmode(2)=2\n");
  const ClientConversation conversation(instance_);
  ASSERT_TRUE(conversation.Open());
  struct Case {
    const char* item;
    UINT format;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"temp(1)", CF_TEXT, WithTerminator("81")},
      {"temp(2)", CF_TEXT, std::nullopt},  // listed for refusal
      {"temp(3)", CF_TEXT, WithTerminator("83")},
      {"mode(1)", CF_TEXT, std::nullopt},
      {"temp(4)", CF_TEXT, std::nullopt},         // published, but no value
      {"temp(14)", CF_TEXT, std::nullopt},        // not published
      {"temp(1)", CF_UNICODETEXT, std::nullopt},  // only plain text is served
      {"mode(2)", CF_TEXT, WithTerminator("2")},
      {"TEMP(3)", CF_TEXT, WithTerminator("83")},
  };
  for (const auto& c : cases) {
    const auto reply = conversation.RequestAs(c.item, c.format, kClientTimeoutMs);
    EXPECT_EQ(reply.bytes, c.bytes) << c.item;
    if (!c.bytes) {
      EXPECT_EQ(reply.error, static_cast<UINT>(DMLERR_NOTPROCESSED)) << c.item;
    }
  }
  const auto requests = LinesStartingWith(ReadLines(RequestLog()), "request ");
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(Field(requests[i], "answer"), cases[i].bytes ? "data" : "nack") << requests[i];
  }
}

TEST_F(TbannavServer, RefusedConversationsStillLogTheStart) {
  StartServer("[behaviour]\nconversations=refuse\n[items]\nalarm=0\n");
  const ClientConversation conversation(instance_);
  EXPECT_FALSE(conversation.Open());
  const auto starts = LinesStartingWith(ReadLines(StartLog()), "start ");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Field(starts[0], "pid"), std::to_string(server_->Pid()));
  EXPECT_EQ(Field(starts[0], "instance"), "primary");
  const auto connects = LinesStartingWith(ReadLines(RequestLog()), "connect ");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_NE(connects[0].find(" refused"), std::string::npos);
}

TEST_F(TbannavServer, SilentConversationsLetRequestsTimeOut) {
  StartServer("[behaviour]\nconversations=silent\n[items]\nalarm=0\n");
  const ClientConversation conversation(instance_);
  ASSERT_TRUE(conversation.Open());
  const auto reply = conversation.Request("alarm", kShortTimeoutMs);
  EXPECT_FALSE(reply.bytes.has_value());
  EXPECT_EQ(reply.error, static_cast<UINT>(DMLERR_DATAACKTIMEOUT));
  const auto requests = LinesStartingWith(ReadLines(RequestLog()), "request ");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Field(requests[0], "answer"), "none");
}

// A server slow to accept: the client's connect waits the delay out, and the connect
// line carries the time at which the initiate came.
TEST_F(TbannavServer, AnInitiateDelayHoldsTheConnectThatLong) {
  constexpr int kDelayMs = 700;
  StartServer("[behaviour]\ninitiate_delay=" + std::to_string(kDelayMs) +
              "\n[items]\ntemp(0)=90\n");
  const ULONGLONG before = GetTickCount64();
  const ClientConversation conversation(instance_);  // connects
  const ULONGLONG took = GetTickCount64() - before;
  ASSERT_TRUE(conversation.Open());
  std::printf("connect took %llu ms\n", took);
  EXPECT_GE(took, static_cast<ULONGLONG>(kDelayMs));
  EXPECT_EQ(conversation.Request("temp(0)").bytes, WithTerminator("90"));
  const auto connects = LinesStartingWith(ReadLines(RequestLog()), "connect ");
  ASSERT_EQ(connects.size(), 1u);
  const ULONGLONG came = std::stoull(Field(connects[0], "ms"));
  EXPECT_LE(came, before + kDelayMs / 2) << "logged after the delay";
}

// A server that takes its time over every answer: each answer, data or refusal, comes
// the delay after its request, and a "sent" line says when it went out. Meanwhile the
// server goes on serving: a second client's connect and a client's terminate are
// answered at once, and an answer held for a conversation that has ended never goes
// out.
TEST_F(TbannavServer, AnAnswerDelayHoldsEveryAnswerWhileTheServerGoesOnServing) {
  constexpr int kDelayMs = 1000;
  constexpr DWORD kGiveUpMs = 100;  // the client stops waiting long before the answer
  constexpr ULONGLONG kTimerSlackMs = 20;
  StartServer("[behaviour]\nanswer_delay=" + std::to_string(kDelayMs) +
              "\nnack=temp(1)\n[items]\ntemp(0)=90\n");
  const struct {
    const char* item;
    std::optional<std::string> bytes;
    const char* answer;
  } cases[] = {{"temp(0)", WithTerminator("90"), "data"}, {"temp(1)", std::nullopt, "nack"}};
  {
    const ClientConversation conversation(instance_);
    ASSERT_TRUE(conversation.Open());
    for (const auto& c : cases) {
      const ULONGLONG before = GetTickCount64();
      EXPECT_EQ(conversation.Request(c.item).bytes, c.bytes) << c.item;
      EXPECT_GE(GetTickCount64() - before, kDelayMs - kTimerSlackMs) << c.item;
    }
  }
  const auto lines = ReadLines(RequestLog());
  const auto requests = LinesStartingWith(lines, "request ");
  const auto sent = LinesStartingWith(lines, "sent ");
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(cases[i].item);
    EXPECT_EQ(Field(sent[i], "item"), cases[i].item);
    EXPECT_EQ(Field(sent[i], "answer"), cases[i].answer);
    EXPECT_EQ(Field(sent[i], "conv"), Field(requests[i], "conv"));
    EXPECT_GE(std::stoull(Field(sent[i], "ms")) - std::stoull(Field(requests[i], "ms")),
              static_cast<ULONGLONG>(kDelayMs));
  }

  const DdeInstance waitingClient;
  ULONGLONG heldFrom = 0;
  {
    const ClientConversation waiting(waitingClient.Id());
    ASSERT_TRUE(waiting.Open());
    heldFrom = GetTickCount64();
    EXPECT_FALSE(waiting.Request("temp(0)", kGiveUpMs).bytes.has_value());
    const DdeInstance otherClient;
    const ULONGLONG before = GetTickCount64();
    const ClientConversation other(otherClient.Id());
    EXPECT_TRUE(other.Open());
    EXPECT_LT(GetTickCount64() - before, static_cast<ULONGLONG>(kDelayMs / 2))
        << "the connect waited for the held answer";
  }  // both terminate
  EXPECT_LT(GetTickCount64() - heldFrom, static_cast<ULONGLONG>(kDelayMs))
      << "the terminates waited for the held answer";
  EXPECT_TRUE(WaitUntil([&] { return server_->ConversationWindows() == 0; }, kDropWaitMs));
  Sleep(2 * kDelayMs);
  EXPECT_EQ(LinesStartingWith(ReadLines(RequestLog()), "sent ").size(), 2u)
      << "an answer went out on a conversation that had ended";
}

// Wine's DDEML marks a conversation that its server ends as no longer connected, but
// it neither calls back with XTYP_DISCONNECT nor lets DdeDisconnect or DdeReconnect
// release or renew it, and the instance refuses a second conversation with the same
// names; a new conversation therefore comes from a new instance here.
bool Disconnected(const ClientConversation& conversation) {
  return (conversation.Status() & ST_CONNECTED) == 0;
}

TEST_F(TbannavServer, EndsTheConversationAfterTheGivenNumberOfRequests) {
  StartServer(
      "[behaviour]\nend_after=3\n[items]\ntemp(0)=90\ntemp(1)=91\ntemp(2)=92\ntemp(3)=93\n");
  const ClientConversation conversation(instance_);
  ASSERT_TRUE(conversation.Open());
  EXPECT_EQ(conversation.Request("temp(0)").bytes, WithTerminator("90"));
  EXPECT_EQ(conversation.Request("temp(1)").bytes, WithTerminator("91"));
  EXPECT_EQ(conversation.Request("temp(2)").bytes, WithTerminator("92"));
  const ULONGLONG before = GetTickCount64();
  EXPECT_FALSE(conversation.Request("temp(3)").bytes.has_value());
  std::printf("request after the last answer ended in %llu ms\n", GetTickCount64() - before);
  EXPECT_TRUE(WaitUntil([&] { return Disconnected(conversation); }, kClientTimeoutMs));
  std::printf("after the server's terminate: status %#x, disconnect callbacks %d\n",
              conversation.Status(), gDisconnects.load());

  // The client's answering terminate lets the server drop the conversation at once.
  EXPECT_TRUE(WaitUntil([&] { return server_->ConversationWindows() == 0; }, kDropWaitMs));

  // A new conversation counts its requests from the start again.
  const DdeInstance other;
  const ClientConversation renewed(other.Id());
  ASSERT_TRUE(renewed.Open());
  EXPECT_EQ(renewed.Request("temp(3)").bytes, WithTerminator("93"));
  const auto lines = ReadLines(RequestLog());
  const auto terminates = LinesStartingWith(lines, "terminate ");
  ASSERT_FALSE(terminates.empty());
  EXPECT_EQ(Field(terminates[0], "conv"), "1");
  EXPECT_EQ(Field(terminates[0], "by"), "server");
  // The fourth request reaches the server only when the client posted it before it
  // read the terminate; it gets nothing then.
  const auto requests = LinesStartingWith(lines, "request ");
  ASSERT_GE(requests.size(), 4u);
  for (size_t i = 0; i < requests.size(); ++i) {
    const bool last = i + 1 == requests.size();
    EXPECT_EQ(Field(requests[i], "conv"), last ? "2" : "1") << requests[i];
    EXPECT_EQ(Field(requests[i], "answer"), (i < 3 || last) ? "data" : "none") << requests[i];
  }
}

TEST_F(TbannavServer, PicksUpAChangedScenarioWhileRunning) {
  StartServer("[items]\ntemp(0)=91\n");
  const ClientConversation conversation(instance_);
  ASSERT_TRUE(conversation.Open());
  EXPECT_EQ(conversation.Request("temp(0)").bytes, WithTerminator("91"));
  // A new size first, then a new value of the same size: the write time tells.
  for (const char* value : {"1234", "5678"}) {
    Sleep(kDistinctWriteTimeMs);
    WriteFileAtOnce(ScenarioPath(), WithLogs(std::string("[items]\ntemp(0)=") + value + "\n"));
    const bool seen =
        WaitUntil([&] { return conversation.Request("temp(0)").bytes == WithTerminator(value); },
                  kReloadWaitMs);
    EXPECT_TRUE(seen) << value;
  }
}

TEST_F(TbannavServer, ASecondInstanceLogsItselfAndLeaves) {
  StartServer("[items]\nalarm=0\n");
  ServerProcess second(L"\"" + ScenarioPath() + L"\"");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.WaitForExit(kExitTimeoutMs), std::optional<DWORD>(0));
  const auto starts = LinesStartingWith(ReadLines(StartLog()), "start ");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(Field(starts[0], "pid"), std::to_string(server_->Pid()));
  EXPECT_EQ(Field(starts[0], "instance"), "primary");
  EXPECT_EQ(Field(starts[1], "pid"), std::to_string(second.Pid()));
  EXPECT_EQ(Field(starts[1], "instance"), "duplicate");
  const ClientConversation conversation(instance_);
  ASSERT_TRUE(conversation.Open());
  EXPECT_EQ(conversation.Request("alarm").bytes, WithTerminator("0"));
}

TEST_F(TbannavServer, StartCommandTakesTheScenarioAndLogsFromTheEnvironment) {
  // The scenario's own [log] section names other files: the environment wins.
  WriteFileAtOnce(ScenarioPath(), WithLogs("[items]\ntempname(0)=From environment\n"));
  const std::wstring startLog = folder_.File(L"env-start.log");
  const std::wstring requestLog = folder_.File(L"env-requests.log");
  {
    const ScopedEnvironment scenario(L"TBANNAV_SCENARIO", ScenarioPath());
    const ScopedEnvironment starts(L"TBANNAV_START_LOG", startLog);
    const ScopedEnvironment requests(L"TBANNAV_REQUEST_LOG", requestLog);
    server_.emplace(L"tban");
  }
  ASSERT_NE(server_->WaitForWindow(), nullptr);
  const ClientConversation conversation(instance_);
  ASSERT_TRUE(conversation.Open());
  EXPECT_EQ(conversation.Request("tempname(0)").bytes, WithTerminator("From environment"));
  const auto starts = LinesStartingWith(ReadLines(startLog), "start ");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Field(starts[0], "args"), "tban");
  EXPECT_EQ(LinesStartingWith(ReadLines(requestLog), "request ").size(), 1u);
  EXPECT_TRUE(ReadLines(StartLog()).empty());
  EXPECT_TRUE(ReadLines(RequestLog()).empty());
}

TEST_F(TbannavServer, StartCommandFallsBackToTheScenarioBesideTheProgram) {
  const ScopedEnvironment scenario(L"TBANNAV_SCENARIO", L"");
  server_.emplace(L"tban");
  ASSERT_NE(server_->WaitForWindow(), nullptr);
  const ClientConversation conversation(instance_);
  ASSERT_TRUE(conversation.Open());
  size_t answered = 0;
  for (const auto& item : ItemNames()) answered += conversation.Request(item).bytes ? 1 : 0;
  EXPECT_EQ(answered, static_cast<size_t>(kItemCount));
  EXPECT_EQ(conversation.Request("tempname(0)").bytes, WithTerminator("CPU"));
  EXPECT_EQ(conversation.Request("temp(0)").bytes, WithTerminator("91"));
}

TEST_F(TbannavServer, CloseAndEndOfSessionEndConversationsAndTheProcess) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
  };
  const Case cases[] = {{"WM_CLOSE", WM_CLOSE, 0}, {"WM_ENDSESSION", WM_ENDSESSION, TRUE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartServer("[items]\nalarm=0\n");
    // An instance of its own: Wine's DDEML keeps the ended conversation of the last round.
    const DdeInstance client;
    const ClientConversation conversation(client.Id());
    ASSERT_TRUE(conversation.Open());
    ASSERT_EQ(conversation.Request("alarm").bytes, WithTerminator("0"));
    PostMessageW(server_->WaitForWindow(), c.message, c.wParam, 0);
    EXPECT_EQ(server_->WaitForExit(kExitTimeoutMs), std::optional<DWORD>(0));
    EXPECT_TRUE(WaitUntil([&] { return Disconnected(conversation); }, kClientTimeoutMs));
  }
}

}  // namespace
}  // namespace tbannav
