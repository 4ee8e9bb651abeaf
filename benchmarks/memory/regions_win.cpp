#include "benchmarks/memory/regions_win.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "vcl/thread_win.h"

namespace vantorel::memory {
namespace {

constexpr DWORD kAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
constexpr std::size_t kMaxModules = 1024;
// Where the thread environment block keeps the bottom of the thread's stack
// reservation (DeallocationStack), and the process environment block its heap.
#if defined(_WIN64)
constexpr std::size_t kTebDeallocationStack = 0x1478;
constexpr std::size_t kPebProcessHeap = 0x30;
#else
constexpr std::size_t kTebDeallocationStack = 0xE0C;
constexpr std::size_t kPebProcessHeap = 0x18;
#endif

// THREAD_BASIC_INFORMATION, which MinGW's winternl.h leaves out.
struct TThreadBasics {
  LONG exitStatus;
  PVOID teb;
  CLIENT_ID clientId;
  ULONG_PTR affinity;
  LONG priority;
  LONG basePriority;
};

template <typename T>
std::optional<T> ReadAt(HANDLE process, std::uintptr_t address) {
  T value{};
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, reinterpret_cast<const void*>(address), &value, sizeof value,
                         &read) ||
      read != sizeof value) {
    return {};
  }
  return value;
}

// In lower case: the loader names a module as its importer spelled it.
std::string LowerNarrow(const wchar_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) {
    narrow += *text < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(*text))) : '?';
  }
  return narrow;
}

// The modules' images, by their load address.
std::map<std::uintptr_t, std::string> Modules(HANDLE process) {
  std::map<std::uintptr_t, std::string> modules;
  std::vector<HMODULE> handles(kMaxModules);
  DWORD needed = 0;
  if (!EnumProcessModules(process, handles.data(),
                          static_cast<DWORD>(handles.size() * sizeof(HMODULE)), &needed)) {
    return modules;
  }
  handles.resize(std::min<std::size_t>(needed / sizeof(HMODULE), handles.size()));
  for (HMODULE module : handles) {
    wchar_t name[MAX_PATH] = {};
    if (GetModuleBaseNameW(process, module, name, MAX_PATH) == 0) continue;
    modules[reinterpret_cast<std::uintptr_t>(module)] = "image: " + LowerNarrow(name);
  }
  return modules;
}

// The stack reservations of the process's threads.
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> Stacks(HANDLE process, DWORD processId) {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> stacks;
  const THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot || snapshot.Get() == INVALID_HANDLE_VALUE) return stacks;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
       more = Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID != processId) continue;
    const THandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
    TThreadBasics basics{};
    if (!thread || NtQueryInformationThread(thread.Get(), ThreadBasicInformation, &basics,
                                            sizeof basics, nullptr) != 0) {
      continue;
    }
    const auto teb = reinterpret_cast<std::uintptr_t>(basics.teb);
    const std::optional<NT_TIB> tib = ReadAt<NT_TIB>(process, teb);
    const std::optional<std::uintptr_t> bottom =
        ReadAt<std::uintptr_t>(process, teb + kTebDeallocationStack);
    if (tib && bottom && *bottom != 0) {
      stacks.emplace_back(*bottom, reinterpret_cast<std::uintptr_t>(tib->StackBase));
    }
  }
  return stacks;
}

// The allocation of the process heap.
std::optional<std::uintptr_t> ProcessHeapAllocation(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG length = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) !=
      0) {
    return {};
  }
  const std::optional<std::uintptr_t> heap = ReadAt<std::uintptr_t>(
      process, reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress) + kPebProcessHeap);
  if (!heap) return {};
  MEMORY_BASIC_INFORMATION region{};
  if (!VirtualQueryEx(process, reinterpret_cast<const void*>(*heap), &region, sizeof region)) {
    return {};
  }
  return reinterpret_cast<std::uintptr_t>(region.AllocationBase);
}

std::string Holder(const MEMORY_BASIC_INFORMATION& region,
                   const std::map<std::uintptr_t, std::string>& modules,
                   const std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& stacks,
                   std::optional<std::uintptr_t> heap) {
  const auto base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
  const auto at = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
  if (region.Type == MEM_IMAGE) {
    const auto module = modules.find(base);
    return module != modules.end() ? module->second : "image: (not in the module list)";
  }
  if (region.Type == MEM_MAPPED) return "mapped views (files, shared sections)";
  for (const auto& [bottom, top] : stacks) {
    if (at >= bottom && at < top) return "thread stacks";
  }
  if (heap && base == *heap) return "process heap (its first region)";
  return "other private (other heaps, large blocks, VirtualAlloc)";
}

}  // namespace

std::vector<TRegion> ProcessRegions(DWORD processId) {
  std::vector<TRegion> regions;
  const THandle process(OpenProcess(kAccess, FALSE, processId));
  if (!process) return regions;
  const std::map<std::uintptr_t, std::string> modules = Modules(process.Get());
  const auto stacks = Stacks(process.Get(), processId);
  const std::optional<std::uintptr_t> heap = ProcessHeapAllocation(process.Get());
  MEMORY_BASIC_INFORMATION region{};
  for (std::uintptr_t at = 0; VirtualQueryEx(process.Get(), reinterpret_cast<const void*>(at),
                                             &region, sizeof region) == sizeof region;) {
    const auto begin = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
    const std::uintptr_t end = begin + region.RegionSize;
    if (end <= at) break;
    if (region.State == MEM_COMMIT) {
      regions.push_back({begin, end, Holder(region, modules, stacks, heap), region.Type});
    }
    at = end;
  }
  return regions;
}

std::map<std::string, double> PrivateDirtyByHolder(const soak::TLinuxMemory& memory,
                                                   const std::vector<TRegion>& regions) {
  std::map<std::string, double> holders;
  for (const soak::TLinuxMemory::TMapping& mapping : memory.mappings) {
    const double size = static_cast<double>(mapping.end - mapping.begin);
    double covered = 0;
    for (const TRegion& region : regions) {
      const std::uintptr_t begin = std::max(region.begin, mapping.begin);
      const std::uintptr_t end = std::min(region.end, mapping.end);
      if (begin >= end) continue;
      const double share = static_cast<double>(end - begin) / size;
      holders[region.what] += mapping.privateDirtyKb * share;
      covered += share;
    }
    if (covered >= 1) continue;
    std::string name = mapping.path;
    if (name.empty()) {
      name = "(anonymous, Wine's own: no Windows region)";
    } else if (const std::size_t slash = name.rfind('/'); slash != std::string::npos) {
      name = "Linux: " + name.substr(slash + 1);
    }
    holders[name] += mapping.privateDirtyKb * (1 - covered);
  }
  return holders;
}

std::map<std::string, double> CommittedByHolder(const std::vector<TRegion>& regions) {
  constexpr double kBytesPerKb = 1024;
  std::map<std::string, double> holders;
  for (const TRegion& region : regions) {
    holders[region.what] += static_cast<double>(region.end - region.begin) / kBytesPerKb;
  }
  return holders;
}

}  // namespace vantorel::memory
