#include "benchmarks/soak/soak_world_win.h"

#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/main_window_controls.h"
#include "benchmarks/tbalancer/poll_bench_common_win.h"
#include "vcl/tray_win.h"

namespace vantorel::soak {
namespace {

constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kShowTimeoutMs = 10000;
constexpr DWORD kSendTimeoutMs = 20000;
// A thread that no longer takes messages (crashed, or in a debugger) is given up on at
// once: a broadcast reaches hundreds of windows of one thread where Wine leaves them.
constexpr UINT kSendFlags = SMTO_NORMAL | SMTO_ABORTIFHUNG;
constexpr DWORD kServerEndTimeoutMs = 5000;
constexpr int kPassRequests = 55;

constexpr wchar_t kServerMutex[] = L"Local\\Vantorel.TbannavStandIn";
constexpr wchar_t kTrayWindowClass[] = L"Vantorel.TrayIcon";
constexpr char kSetText[] = "iMONVFD_SetText";
constexpr char kInit[] = "iMONVFD_Init";

const char* const kSensorNames[kTemperatures] = {
    "CPU", "GPU",     "Chipset", "Water in", "Water out", "Case", "PSU",
    "HDD", "Ambient", "VRM",     "RAM",      "Radiator",  "Pump", "Northbridge"};
const char* const kChannelNames[kChannels] = {"CPU fan", "Radiator", "Front", "Rear"};
const char* const kFlowNames[kFlows] = {"Flow CPU", "Flow GPU"};
constexpr int kModes[kChannels] = {2, 1, 0, 4};

void Line(std::string& text, const std::string& key, const std::string& value) {
  text += key + "=" + value + "\r\n";
}

std::string Indexed(const char* name, int index) {
  return std::string(name) + "(" + std::to_string(index) + ")";
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The number after `key=` in a log line; 0 when there is none.
unsigned long Field(const std::string& line, const char* key) {
  const std::size_t at = line.find(key);
  return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + strlen(key), nullptr, 10);
}

}  // namespace

std::string ScenarioText(const TServerPlan& plan) {
  std::string text = "[behaviour]\r\n";
  Line(text, "conversations", plan.refuse ? "refuse" : "accept");
  Line(text, "end_after", plan.endEachPass ? std::to_string(kPassRequests) : "0");
  Line(text, "silent", plan.silentItem);
  Line(text, "answer_delay", std::to_string(plan.answerDelayMs));
  text += "[items]\r\n";
  for (int i = 0; i < kTemperatures; ++i) {
    Line(text, Indexed("temp", i), std::to_string(plan.temps[static_cast<std::size_t>(i)]));
    Line(text, Indexed("tempname", i), kSensorNames[i]);
  }
  for (int i = 0; i < kChannels; ++i) {
    const auto at = static_cast<std::size_t>(i);
    Line(text, Indexed("channel_name", i), kChannelNames[i]);
    Line(text, Indexed("channel_max", i), "100");
    Line(text, Indexed("channel_temp", i), std::to_string(plan.channelTemps[at]));
    Line(text, Indexed("channel_pwm", i), std::to_string(plan.pwm[at]));
    Line(text, Indexed("mode", i), std::to_string(kModes[i]));
  }
  for (int i = 0; i < kFlows; ++i) {
    const int tenths = plan.flowTenths[static_cast<std::size_t>(i)];
    Line(text, Indexed("flow_name", i), kFlowNames[i]);
    Line(text, Indexed("flow_value", i),
         std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
    Line(text, Indexed("flow_unit", i), "l/min");
  }
  Line(text, "alarm", plan.alarm);
  return text;
}

void ChangeValues(std::mt19937& random, TServerPlan& plan) {
  // Raw temperatures are halved by the program: 20 to 70 degrees.
  for (int& temp : plan.temps) temp = Between(random, 40, 140);
  for (int& temp : plan.channelTemps) temp = Between(random, 40, 140);
  for (int& pwm : plan.pwm) pwm = Between(random, 0, 50);
  for (int& flow : plan.flowTenths) flow = Between(random, 0, 40);
}

std::string SettingsText(const TChoices& choices) {
  std::string text = "[Settings]\r\n";
  for (int box = 1; box <= kItemBoxes; ++box) {
    Line(text, "Display item " + std::to_string(box),
         choices.items[static_cast<std::size_t>(box - 1)] ? "1" : "0");
  }
  Line(text, "Display delay", std::to_string(choices.delay));
  Line(text, "Show splash", choices.splash ? "1" : "0");
  return text;
}

bool SettingsHold(const std::string& file, const TChoices& choices) {
  // The program writes its keys one per line, in this form.
  for (int box = 1; box <= kItemBoxes; ++box) {
    const std::string line = "Display item " + std::to_string(box) + "=" +
                             (choices.items[static_cast<std::size_t>(box - 1)] ? "1" : "0") +
                             "\r\n";
    if (file.find(line) == std::string::npos) return false;
  }
  return file.find("Display delay=" + std::to_string(choices.delay) + "\r\n") !=
             std::string::npos &&
         file.find(std::string("Show splash=") + (choices.splash ? "1" : "0") + "\r\n") !=
             std::string::npos;
}

std::string Describe(const TChoices& choices) {
  std::string text = "items ";
  for (bool item : choices.items) text += item ? '1' : '0';
  return text + " delay " + std::to_string(choices.delay) + " splash " +
         (choices.splash ? "1" : "0");
}

TWorld::TWorld(bool endEachPass)
    : endEachPass_(endEachPass),
      scenario_(folder_.File(L"scenario.ini")),
      control_(folder_.File(L"sg_vfd-control.ini")),
      startLog_(folder_.File(L"tbannav-starts.log")),
      requestLog_(folder_.File(L"tbannav-requests.log")),
      startTail_(startLog_),
      requestTail_(requestLog_) {}

TWorld::~TWorld() {
  program_.Kill();
  ReleaseServer();
  KillServers();
}

bool TWorld::Prepare(const TChoices& choices, const TServerPlan& plan) {
  for (const wchar_t* file : {L"Vantorel.exe", L"tbannav.exe", L"SG_VFD.DLL"}) {
    if (!test::CopyInto(test::BinFolder() + file, folder_.Path())) return false;
  }
  return test::WriteFileBytes(folder_.File(L"Vantorel.INI"), SettingsText(choices)) &&
         Serve(plan) && Control("[Display]\r\n");
}

bool TWorld::ReplaceFile(const std::wstring& path, const std::string& content) const {
  const std::wstring next = path + L".next";
  return test::WriteFileBytes(next, content) &&
         MoveFileExW(next.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// --- the program

bool TWorld::StartProgram() {
  ++life_;
  const std::wstring transcript = folder_.File(L"vfd-life-" + std::to_wstring(life_) + L".txt");
  transcripts_.push_back(transcript);
  transcript_ = std::make_unique<TTranscriptReader>(transcript);
  test::TProcessOptions options;
  options.program = folder_.File(L"Vantorel.exe");
  options.environment = test::VfdStandInEnvironment(transcript);
  options.environment[L"SG_VFD_CONTROL"] = control_;
  options.environment[L"TBANNAV_SCENARIO"] = scenario_;
  options.environment[L"TBANNAV_START_LOG"] = startLog_;
  options.environment[L"TBANNAV_REQUEST_LOG"] = requestLog_;
  if (!program_.Start(options)) return false;
  mainWindow_ = test::WaitForWindow(program_.Id(), L"TForm1", kStartTimeoutMs);
  trayWindow_ = test::WaitForWindow(program_.Id(), kTrayWindowClass, kStartTimeoutMs);
  // Shown once, the window's delay box counts from then on.
  return mainWindow_ && trayWindow_ && ShowWindowFromTray();
}

LRESULT TWorld::Broadcast(UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(mainWindow_, message, wParam, lParam, kSendFlags, kSendTimeoutMs,
                           &answer)) {
    return 0;
  }
  for (HWND window : test::TopLevelWindows(program_.Id())) {
    if (window == mainWindow_) continue;
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, kSendFlags, kSendTimeoutMs,
                             &ignored) &&
        !program_.Running()) {
      break;
    }
  }
  return static_cast<LRESULT>(answer);
}

std::optional<DWORD> TWorld::EndedUnasked() {
  DWORD exitCode = 0;
  if (!program_.Handle() || !program_.WaitForExit(0, &exitCode)) return {};
  program_.Kill();  // lets go of its handle
  return exitCode;
}

bool TWorld::WaitForExit(DWORD timeoutMs, DWORD& exitCode) {
  return program_.WaitForExit(timeoutMs, &exitCode);
}

bool TWorld::ShowWindowFromTray() {
  test::PostTrayEvent(trayWindow_, WM_LBUTTONDBLCLK);
  return test::WaitUntil([&] { return IsWindowVisible(mainWindow_) != FALSE; }, kShowTimeoutMs);
}

bool TWorld::GoToTray() {
  SendMessageTimeoutW(ControlNamed(L"Button1"), BM_CLICK, 0, 0, kSendFlags, kSendTimeoutMs,
                      nullptr);
  return test::WaitUntil([&] { return IsWindowVisible(mainWindow_) == FALSE; }, kShowTimeoutMs);
}

HWND TWorld::ControlNamed(const wchar_t* name) const {
  return GetDlgItem(mainWindow_, ControlId(ControlIndex(name)));
}

bool TWorld::ClickBox(int box) {
  const std::wstring name = L"CheckBox" + std::to_wstring(box + 1);
  HWND control = ControlNamed(name.c_str());
  SendMessageTimeoutW(control, BM_CLICK, 0, 0, kSendFlags, kSendTimeoutMs, nullptr);
  DWORD_PTR state = BST_UNCHECKED;
  SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, kSendFlags, kSendTimeoutMs, &state);
  return state == BST_CHECKED;
}

bool TWorld::TypeDelay(int delay) {
  const std::wstring text = std::to_wstring(delay);
  HWND edit = ControlNamed(L"Edit3");
  SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), kSendFlags,
                      kSendTimeoutMs, nullptr);
  wchar_t shown[16] = {};
  SendMessageTimeoutW(edit, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(shown), kSendFlags,
                      kSendTimeoutMs, nullptr);
  return text == shown;
}

std::string TWorld::SavedSettings() const {
  return test::ReadFileBytes(folder_.File(L"Vantorel.INI"));
}

// --- the fan controller's software

bool TWorld::Serve(const TServerPlan& plan) {
  TServerPlan served = plan;
  // The run's choice, unless the plan keeps its conversations for a while.
  served.endEachPass = endEachPass_ && plan.endEachPass;
  return ReplaceFile(scenario_, ScenarioText(served));
}

void TWorld::HoldServerDown() {
  // Opening the stand-in's own single-instance mutex: while it exists, every start
  // finds another instance and ends at once.
  serverMutex_.Reset(CreateMutexW(nullptr, FALSE, kServerMutex));
}

void TWorld::EndServers() {
  ReadStartLog();
  for (const auto& server : servers_) {
    if (WaitForSingleObject(server->Get(), 0) != WAIT_TIMEOUT) continue;
    if (HWND window =
            test::WaitForWindow(GetProcessId(server->Get()), bench::kServerWindowClass, 0)) {
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(server->Get(), kServerEndTimeoutMs) != WAIT_OBJECT_0) {
      TerminateProcess(server->Get(), 1);
    }
  }
}

void TWorld::KillServers() {
  ReadStartLog();
  for (const auto& server : servers_) {
    if (WaitForSingleObject(server->Get(), 0) != WAIT_TIMEOUT) continue;
    TerminateProcess(server->Get(), 1);
    WaitForSingleObject(server->Get(), kServerEndTimeoutMs);
  }
}

double TWorld::StartServer(DWORD timeoutMs) {
  const int before = counts_.serverStarts;
  auto server = std::make_unique<test::TChildProcess>();
  test::TProcessOptions options;
  options.program = folder_.File(L"tbannav.exe");
  options.environment[L"TBANNAV_SCENARIO"] = scenario_;
  options.environment[L"TBANNAV_START_LOG"] = startLog_;
  options.environment[L"TBANNAV_REQUEST_LOG"] = requestLog_;
  if (!server->Start(options)) return -1;
  started_.push_back(std::move(server));
  // The start command may have started one first: either one listening will do.
  const bool listening = test::WaitUntil(
      [&] {
        ReadStartLog();
        return counts_.serverStarts > before;
      },
      timeoutMs);
  return listening ? lastServerStart_ : -1;
}

// --- the display library

bool TWorld::Control(const std::string& content) { return ReplaceFile(control_, content); }

// --- reading back

void TWorld::ReadStartLog() {
  for (const std::string& line : startTail_.NewLines()) {
    if (!StartsWith(line, "start ")) continue;
    if (line.find(" instance=primary") != std::string::npos) {
      ++counts_.serverStarts;
      lastServerStart_ = TickMs();
      const DWORD id = static_cast<DWORD>(Field(line, "pid="));
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        servers_.push_back(std::make_unique<THandle>(process));
      }
    } else if (line.find(" instance=duplicate") != std::string::npos) {
      ++counts_.duplicateStarts;
    }
  }
}

void TWorld::ReadRequestLog() {
  for (const std::string& line : requestTail_.NewLines()) {
    if (StartsWith(line, "connect ")) {
      line.find(" refused") != std::string::npos ? ++counts_.refusedConnects
                                                 : ++counts_.conversations;
    } else if (StartsWith(line, "request ")) {
      ++counts_.requests;
      if (line.find(" answer=none") != std::string::npos) ++counts_.unanswered;
    } else if (StartsWith(line, "terminate ") && line.find(" by=server") != std::string::npos) {
      ++counts_.endedByServer;
    }
  }
}

void TWorld::CountDisplayCall(const TDisplayCall& call) {
  if (call.call.function == kSetText) {
    ++counts_.displayWrites;
    if (call.call.result != "1") ++counts_.failedWrites;
  } else if (call.call.function == kInit && call.call.result != "1") {
    ++counts_.failedOpens;
  }
}

void TWorld::ReadOn(const std::function<void(const TDisplayCall&)>& seen) {
  ReadStartLog();
  ReadRequestLog();
  if (!transcript_) return;
  transcript_->ReadOn([&](const TDisplayCall& call) {
    CountDisplayCall(call);
    seen(call);
  });
}

bool TWorld::KeepLogs(const std::wstring& folder) const {
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring into = folder.back() == L'\\' ? folder : folder + L"\\";
  bool kept = true;
  for (const std::wstring& file :
       {scenario_, control_, startLog_, requestLog_, folder_.File(L"Vantorel.INI")}) {
    kept = test::CopyInto(file, into) && kept;
  }
  for (const std::wstring& transcript : transcripts_)
    kept = test::CopyInto(transcript, into) && kept;
  return kept;
}

}  // namespace vantorel::soak
