#include "tests/support/program_run_win.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>
#include <utility>

#include "tests/support/program_test_constants.h"

namespace vantorel::test {
namespace {

constexpr DWORD kSendTimeoutMs = 5000;
constexpr int kDisplayItems = 20;

// The value of "key=" in a log line: up to the next blank; "item=" runs to the end.
std::string Field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size() + 2;
  if (key == "item") return line.substr(start);
  return line.substr(start, line.find(' ', start) - start);
}

}  // namespace

const char kNoContactText[] = "No contact";

std::string TemperatureLine(const std::string& value) {
  return value +
         "\x20\xB0"
         "C";
}

std::vector<TServedRequest> ReadServedRequests(const std::wstring& requestLog) {
  std::vector<TServedRequest> requests;
  // Per conversation, the requests whose answer has not gone out yet, in order.
  std::map<int, std::deque<std::size_t>> waiting;
  std::istringstream lines(ReadFileBytes(requestLog));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool request = line.rfind("request ", 0) == 0;
    if (!request && line.rfind("sent ", 0) != 0) continue;
    const long long ms = std::atoll(Field(line, "ms").c_str());
    const int conv = std::atoi(Field(line, "conv").c_str());
    if (request) {
      TServedRequest served;
      served.ms = ms;
      served.conv = conv;
      served.answer = Field(line, "answer");
      served.item = Field(line, "item");
      // Without a delay the answer goes out at once; a sent line moves it.
      if (served.answer != "none") served.sentMs = ms;
      requests.push_back(served);
      if (served.answer != "none") waiting[conv].push_back(requests.size() - 1);
      continue;
    }
    auto& queue = waiting[conv];
    const std::string item = Field(line, "item");
    const auto match = std::find_if(queue.begin(), queue.end(),
                                    [&](std::size_t i) { return requests[i].item == item; });
    if (match == queue.end()) continue;
    requests[*match].sentMs = ms;
    queue.erase(queue.begin(), match + 1);
  }
  return requests;
}

std::string SettingsWithItems(const std::vector<int>& boxes) {
  std::string settings = "[Settings]\r\n";
  for (int item = 1; item <= kDisplayItems; ++item) {
    const bool on = std::find(boxes.begin(), boxes.end(), item) != boxes.end();
    settings += "Display item " + std::to_string(item) + "=" + (on ? "1" : "0") + "\r\n";
  }
  settings += "Display delay=10\r\nShow splash=0\r\n";
  return settings;
}

std::vector<TTimedTranscript::TWrite> TTimedTranscript::Writes() {
  const std::vector<TVfdCall> calls = ReadVfdTranscript(path_);
  const long long now = static_cast<long long>(GetTickCount64());
  for (std::size_t i = seenAt_.size(); i < calls.size(); ++i) seenAt_.push_back(now);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    offset_ = std::min(offset_, seenAt_[i] - calls[i].timeMs);
  }
  std::vector<TWrite> writes;
  for (const TVfdCall& call : calls) {
    if (call.function == kSetText) writes.push_back({call, call.timeMs + offset_});
  }
  return writes;
}

long long TTimedTranscript::FirstWrite(const std::string& upper, const std::string& lower,
                                       long long fromMs) {
  for (const TWrite& write : Writes()) {
    if (write.call.arg1 == upper && write.call.arg2 == lower && write.tickMs >= fromMs) {
      return write.tickMs;
    }
  }
  return -1;
}

bool TTimedTranscript::WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    Writes();
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(kTranscriptPollMs);
  }
}

long long TTimedTranscript::WaitForWrite(const std::string& upper, const std::string& lower,
                                         long long fromMs, DWORD timeoutMs) {
  long long at = -1;
  WaitUntil(
      [&] {
        at = FirstWrite(upper, lower, fromMs);
        return at >= 0;
      },
      timeoutMs);
  return at;
}

bool StartServerStandIn(TChildProcess& server, const TTempFolder& folder,
                        const TTbannavCase& tbannav, DWORD timeoutMs) {
  TProcessOptions options;
  options.program = folder.File(L"tbannav.exe");
  options.arguments = L"\"" + tbannav.Scenario() + L"\"";
  options.environment = tbannav.Environment();
  if (!server.Start(options)) return false;
  return test::WaitUntil([&] { return !tbannav.Listening().empty(); }, timeoutMs);
}

HWND StartProgramWithStandIns(TChildProcess& program, const TTempFolder& folder,
                              const TTbannavCase& tbannav, const std::wstring& transcript,
                              DWORD timeoutMs) {
  TProcessOptions options;
  options.program = folder.File(L"Vantorel.exe");
  options.environment = VfdStandInEnvironment(transcript);
  for (const auto& [name, value] : tbannav.Environment()) options.environment[name] = value;
  if (!program.Start(options)) return nullptr;
  return WaitForWindow(program.Id(), L"TForm1", timeoutMs);
}

TProgramRun::TProgramRun(const std::string& scenario)
    : tbannav_(folder_, scenario), transcript_(folder_.File(L"vfd-transcript.txt")) {
  prepared_ = CopyProgramWithStandIns(folder_.Path());
}

TProgramRun::~TProgramRun() { Close(kSendTimeoutMs); }

bool TProgramRun::StartServer(DWORD timeoutMs) {
  return StartServerStandIn(server_, folder_, tbannav_, timeoutMs);
}

bool TProgramRun::StartProgram(const std::string& settings, DWORD timeoutMs) {
  if (!WriteFileBytes(SettingsPath(), settings)) return false;
  mainWindow_ =
      StartProgramWithStandIns(program_, folder_, tbannav_, transcript_.Path(), timeoutMs);
  return mainWindow_ != nullptr;
}

bool TProgramRun::ReplaceScenario(const std::string& text) {
  const std::wstring next = folder_.File(L"next.ini");
  if (!WriteFileBytes(next, text) ||
      !MoveFileExW(next.c_str(), tbannav_.Scenario().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return false;
  }
  Watch(kReloadMs);
  return true;
}

bool TProgramRun::Broadcast(UINT message, WPARAM wParam, LPARAM lParam) {
  bool all = true;
  for (HWND window : TopLevelWindows(program_.Id())) {
    DWORD_PTR result = 0;
    all = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs,
                              &result) != 0 &&
          all;
  }
  return all;
}

void TProgramRun::Close(DWORD timeoutMs) { CloseProgram(program_, timeoutMs); }

bool TProgramRun::WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  return transcript_.WaitUntil(condition, timeoutMs);
}

void TProgramRun::Watch(DWORD ms) {
  WaitUntil([] { return false; }, ms);
}

std::vector<TShownScreen> TProgramRun::Screens() {
  std::vector<TShownScreen> screens;
  for (const TTimedTranscript::TWrite& write : transcript_.Writes()) {
    if (write.call.result != "1") continue;
    screens.push_back({write.call.arg1, write.call.arg2, write.tickMs});
  }
  return screens;
}

TSensorFigures SensorFigures(const std::vector<TShownScreen>& screens,
                             const std::vector<TServedRequest>& requests, const std::string& name,
                             const std::string& item, long long fromMs, long long toMs) {
  const std::string noData = TemperatureLine("0.0");
  TSensorFigures figures;
  for (const TShownScreen& screen : screens) {
    if (screen.upper != name || screen.tickMs < fromMs || screen.tickMs >= toMs) continue;
    ++figures.screens;
    if (screen.lower == noData) {
      ++figures.noData;
      continue;
    }
    long long answered = -1;
    for (const TServedRequest& request : requests) {
      if (request.item == item && request.answer == "data" && request.sentMs >= 0 &&
          request.sentMs <= screen.tickMs) {
        answered = std::max(answered, request.sentMs);
      }
    }
    figures.worstAgeMs =
        std::max(figures.worstAgeMs, answered < 0 ? screen.tickMs : screen.tickMs - answered);
  }
  return figures;
}

int ScreensIn(const std::vector<TShownScreen>& screens, long long fromMs, long long toMs) {
  return static_cast<int>(std::count_if(screens.begin(), screens.end(), [&](const TShownScreen& s) {
    return s.tickMs >= fromMs && s.tickMs < toMs;
  }));
}

int ScreensShowing(const std::vector<TShownScreen>& screens, const std::string& upper,
                   long long fromMs, long long toMs) {
  return static_cast<int>(std::count_if(screens.begin(), screens.end(), [&](const TShownScreen& s) {
    return s.upper == upper && s.tickMs >= fromMs && s.tickMs < toMs;
  }));
}

}  // namespace vantorel::test
