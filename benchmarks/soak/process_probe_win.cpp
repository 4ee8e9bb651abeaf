#include "benchmarks/soak/process_probe_win.h"

#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vcl/thread_win.h"

namespace vantorel::soak {
namespace {

constexpr double kBytesPerKb = 1024.0;
constexpr DWORD kAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE;
// Handle values are multiples of four, handed out lowest first: past this many
// values without one, none are left.
constexpr std::uintptr_t kHandleStep = 4;
constexpr std::uintptr_t kMissesBeforeTheEnd = 4096;

// Tries every handle value of the process by duplicating it into this one.
double ProbeHandles(HANDLE process) {
  double found = 0;
  std::uintptr_t misses = 0;
  for (std::uintptr_t value = kHandleStep; misses < kMissesBeforeTheEnd; value += kHandleStep) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0,
                        FALSE, DUPLICATE_SAME_ACCESS)) {
      CloseHandle(copy);
      ++found;
      misses = 0;
    } else {
      misses += kHandleStep;
    }
  }
  return found;
}

struct TWindowCount {
  DWORD processId;
  double count = 0;
};

BOOL CALLBACK CountChild(HWND window, LPARAM parameter) {
  auto* windows = reinterpret_cast<TWindowCount*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == windows->processId) windows->count += 1;
  return TRUE;
}

// Counts a window of the process and every window below it.
void CountTree(HWND window, TWindowCount& windows) {
  CountChild(window, reinterpret_cast<LPARAM>(&windows));
  EnumChildWindows(window, &CountChild, reinterpret_cast<LPARAM>(&windows));
}

BOOL CALLBACK CountTopLevel(HWND window, LPARAM parameter) {
  auto* windows = reinterpret_cast<TWindowCount*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == windows->processId) CountTree(window, *windows);
  return TRUE;
}

// Every window of the process: top-level ones, message-only ones (which EnumWindows
// misses) and all their children. Windows are most of a program's USER objects.
double CountWindows(DWORD processId) {
  TWindowCount windows{processId};
  EnumWindows(&CountTopLevel, reinterpret_cast<LPARAM>(&windows));
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
       window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId) CountTree(window, windows);
  }
  return windows.count;
}

// --- GDI objects where GetGuiResources counts none (Wine)
//
// Each process's GDI handles stand in a table of fixed-size entries that the process
// environment block points to (GdiSharedHandleTable), as on Windows; an entry whose
// type byte is not zero is in use. The entry's layout is found, not assumed: the
// check below creates brushes in this process and takes the layout under which the
// count rises by exactly as many.

#if defined(_WIN64)
constexpr std::size_t kPebGdiTableOffset = 0xF8;
#else
constexpr std::size_t kPebGdiTableOffset = 0x94;
#endif
constexpr std::size_t kGdiTableEntries = 0x10000;
constexpr std::size_t kGdiReadChunk = 0x10000;
constexpr int kCheckBrushes = 64;

struct TGdiLayout {
  std::size_t entrySize;
  std::size_t typeOffset;
};
// The entry sizes tried: 64-bit object pointers (Wine, both bitnesses; 64-bit
// Windows) and 32-bit ones (32-bit Windows).
constexpr std::size_t kGdiEntrySizes[] = {24, 16};

std::optional<std::uintptr_t> GdiTableAddress(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG length = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) !=
          0 ||
      basic.PebBaseAddress == nullptr) {
    return {};
  }
  std::uintptr_t table = 0;
  SIZE_T read = 0;
  const auto* field = reinterpret_cast<const BYTE*>(basic.PebBaseAddress) + kPebGdiTableOffset;
  if (!ReadProcessMemory(process, field, &table, sizeof table, &read) || table == 0) return {};
  return table;
}

// The table's bytes, as far as they can be read.
std::vector<BYTE> ReadGdiTable(HANDLE process, std::uintptr_t table, std::size_t entrySize) {
  std::vector<BYTE> bytes(kGdiTableEntries * entrySize);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t chunk = std::min(kGdiReadChunk, bytes.size() - done);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(table + done),
                           bytes.data() + done, chunk, &read) ||
        read == 0) {
      break;
    }
    done += read;
  }
  bytes.resize(done);
  return bytes;
}

double CountEntries(const std::vector<BYTE>& bytes, const TGdiLayout& layout) {
  double count = 0;
  for (std::size_t at = 0; at + layout.entrySize <= bytes.size(); at += layout.entrySize) {
    if (bytes[at + layout.typeOffset] != 0) count += 1;
  }
  return count;
}

std::optional<double> CountGdiObjects(HANDLE process, const TGdiLayout& layout) {
  const std::optional<std::uintptr_t> table = GdiTableAddress(process);
  if (!table) return {};
  const std::vector<BYTE> bytes = ReadGdiTable(process, *table, layout.entrySize);
  if (bytes.empty()) return {};
  return CountEntries(bytes, layout);
}

// The layout under which this process's count follows brushes made and deleted:
// every entry size, and in it every byte as the type.
std::optional<TGdiLayout> FindGdiLayout() {
  const std::optional<std::uintptr_t> table = GdiTableAddress(GetCurrentProcess());
  if (!table) return {};
  for (const std::size_t size : kGdiEntrySizes) {
    const std::vector<BYTE> before = ReadGdiTable(GetCurrentProcess(), *table, size);
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < kCheckBrushes; ++i) brushes.push_back(CreateSolidBrush(RGB(i, 0, 0)));
    const std::vector<BYTE> with = ReadGdiTable(GetCurrentProcess(), *table, size);
    for (HBRUSH brush : brushes) DeleteObject(brush);
    const std::vector<BYTE> after = ReadGdiTable(GetCurrentProcess(), *table, size);
    for (std::size_t offset = 0; offset < size; ++offset) {
      const TGdiLayout layout{size, offset};
      const double count = CountEntries(before, layout);
      if (count > 0 && CountEntries(with, layout) - count == kCheckBrushes &&
          CountEntries(after, layout) == count) {
        return layout;
      }
    }
  }
  return {};
}

const std::optional<TGdiLayout>& GdiLayout() {
  static const std::optional<TGdiLayout> layout = FindGdiLayout();
  return layout;
}

}  // namespace

bool SampleProcess(DWORD processId, TProcessSample& sample) {
  const THandle process(OpenProcess(kAccess, FALSE, processId));
  if (!process) return false;
  sample = TProcessSample{};
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(process.Get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                           sizeof memory)) {
    // Wine leaves PrivateUsage at zero where it knows only the pagefile figure.
    const SIZE_T bytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
    sample.privateKb = static_cast<double>(bytes) / kBytesPerKb;
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(process.Get(), &handles) && handles > 0) {
    sample.handles = handles;
  } else {
    sample.handles = ProbeHandles(process.Get());
    sample.handlesProbed = true;
  }
  const DWORD user = GetGuiResources(process.Get(), GR_USEROBJECTS);
  if (user > 0) {
    sample.userObjects = user;
  } else {
    sample.userObjects = CountWindows(processId);
    sample.userCountedAsWindows = true;
  }
  sample.gdiObjects = GetGuiResources(process.Get(), GR_GDIOBJECTS);
  if (sample.gdiObjects == 0) {
    const std::optional<double> counted =
        GdiLayout() ? CountGdiObjects(process.Get(), *GdiLayout()) : std::nullopt;
    sample.gdiObjects = counted.value_or(0);
    sample.gdiFromTable = counted.has_value();
    sample.gdiUnknown = !counted;
  }
  return true;
}

}  // namespace vantorel::soak
