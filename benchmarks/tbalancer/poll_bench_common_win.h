// What both poll benchmarks need: a fine clock, this thread's context switches, the
// message loop's work between two timer passes, and the window by which the
// fan-controller stand-in shows that it listens.
#pragma once

#include <windows.h>

#include <winternl.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "benchmarks/soak/linux_side_win.h"

namespace vantorel::bench {

constexpr wchar_t kServerWindowClass[] = L"TbannavStandInServer";

inline double NowMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// This thread's context switches so far: the system's own count where it keeps one
// (the thread records of NtQuerySystemInformation, looked up at run time: Windows),
// else Linux's count of the Linux thread that Wine runs this one on (Wine's records
// say 0). Reading either costs the thread no switch.
class TThreadSwitches {
 public:
  enum class TSource { None, System, Linux };

  TThreadSwitches() {
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      query_ = reinterpret_cast<TQuery>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    }
    // A sleep gives up the processor: a count that does not move is no count.
    const std::optional<double> before = SystemCount();
    Sleep(kProbeSleepMs);
    Sleep(kProbeSleepMs);
    const std::optional<double> after = SystemCount();
    if (before && after && *after > *before) {
      source_ = TSource::System;
    } else if (soak::ThisThreadLinuxSwitches()) {
      source_ = TSource::Linux;
    }
  }

  TSource Source() const { return source_; }
  const char* SourceName() const {
    switch (source_) {
      case TSource::System:
        return "the system's thread records (NtQuerySystemInformation, ContextSwitches)";
      case TSource::Linux:
        return "Linux's count of the thread under Wine (getrusage for the thread; Wine's "
               "thread records say 0)";
      case TSource::None:
        break;
    }
    return "none (no count found: the figures below are 0)";
  }

  double Now() const {
    if (source_ == TSource::System) return SystemCount().value_or(0);
    if (source_ == TSource::Linux) {
      const std::optional<soak::TSwitches> counted = soak::ThisThreadLinuxSwitches();
      return counted ? counted->Total() : 0;
    }
    return 0;
  }

 private:
  using TQuery = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  static constexpr ULONG kSystemProcessInformation = 5;
  static constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  static constexpr DWORD kProbeSleepMs = 1;
  static constexpr ULONG kFirstBufferBytes = 256 * 1024;
  static constexpr int kQueryTries = 4;

  // This thread's ContextSwitches (the field MinGW's winternl.h calls Reserved3) in
  // the records of this process.
  std::optional<double> SystemCount() const {
    if (query_ == nullptr) return {};
    if (buffer_.empty()) buffer_.resize(kFirstBufferBytes);
    ULONG needed = 0;
    LONG status = kInfoLengthMismatch;
    for (int i = 0; i < kQueryTries && status == kInfoLengthMismatch; ++i) {
      status = query_(kSystemProcessInformation, buffer_.data(), static_cast<ULONG>(buffer_.size()),
                      &needed);
      if (status == kInfoLengthMismatch) buffer_.resize(needed + buffer_.size());
    }
    if (status != 0) return {};
    const DWORD process = GetCurrentProcessId();
    const DWORD thread = GetCurrentThreadId();
    std::size_t at = 0;
    for (;;) {
      const auto* record = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(&buffer_[at]);
      if (reinterpret_cast<ULONG_PTR>(record->UniqueProcessId) == process) {
        const auto* threads = reinterpret_cast<const SYSTEM_THREAD_INFORMATION*>(record + 1);
        for (ULONG i = 0; i < record->NumberOfThreads; ++i) {
          if (reinterpret_cast<ULONG_PTR>(threads[i].ClientId.UniqueThread) == thread) {
            return static_cast<double>(threads[i].Reserved3);
          }
        }
        return {};
      }
      if (record->NextEntryOffset == 0) return {};
      at += record->NextEntryOffset;
    }
  }

  TQuery query_ = nullptr;
  mutable std::vector<BYTE> buffer_;
  TSource source_ = TSource::None;
};

// What the message loop does between two timer passes.
inline void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace vantorel::bench
