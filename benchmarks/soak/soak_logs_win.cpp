#include "benchmarks/soak/soak_logs_win.h"

#include <algorithm>

#include "vcl/thread_win.h"
#include "vfd/splash.h"

namespace vantorel::soak {
namespace {

constexpr DWORD kReadChunk = 1 << 16;
constexpr char kSetText[] = "iMONVFD_SetText";

}  // namespace

double TickMs() { return static_cast<double>(GetTickCount64()); }

std::vector<std::string> TFileTail::NewLines() {
  std::vector<std::string> lines;
  const HANDLE raw = CreateFileW(path_.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return lines;
  const THandle file(raw);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset_);
  if (!SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN)) return lines;
  std::string buffer(kReadChunk, '\0');
  DWORD read = 0;
  while (ReadFile(file.Get(), buffer.data(), kReadChunk, &read, nullptr) && read > 0) {
    offset_ += read;
    partial_.append(buffer.data(), read);
  }
  std::size_t begin = 0;
  for (std::size_t end = partial_.find('\n'); end != std::string::npos;
       end = partial_.find('\n', begin)) {
    std::string line = partial_.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    begin = end + 1;
  }
  partial_.erase(0, begin);
  return lines;
}

void TTranscriptReader::ReadOn(const std::function<void(const TDisplayCall&)>& seen) {
  const double readAt = TickMs();
  std::vector<test::TVfdCall> calls;
  for (const std::string& line : tail_.NewLines()) {
    if (std::optional<test::TVfdCall> call = test::ParseVfdCall(line)) {
      calls.push_back(std::move(*call));
    }
  }
  for (const test::TVfdCall& call : calls) {
    const double gap = readAt - static_cast<double>(call.timeMs);
    if (!placed_ || gap < offsetMs_) offsetMs_ = gap;
    placed_ = true;
  }
  for (const test::TVfdCall& call : calls) {
    TDisplayCall placed{call, offsetMs_ + static_cast<double>(call.timeMs), false};
    const bool prepared = std::find(preparedThreads_.begin(), preparedThreads_.end(),
                                    call.threadId) != preparedThreads_.end();
    if (call.function == kSetText && !prepared) {
      if (call.arg1 == kPreparingText) {
        preparedThreads_.push_back(call.threadId);
      } else if (!call.arg1.empty()) {
        placed.splash = true;  // the shutdown's blank comes from a thread that never prepared
      }
    }
    seen(placed);
  }
}

}  // namespace vantorel::soak
