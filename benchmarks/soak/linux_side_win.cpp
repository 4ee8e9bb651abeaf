#include "benchmarks/soak/linux_side_win.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "vcl/thread_win.h"

namespace vantorel::soak {
namespace {

// getrusage's "who" for the calling thread alone.
constexpr std::intptr_t kRusageThread = 1;
// The kernel's clock ticks per second in /proc (USER_HZ, 100 on x86 Linux).
constexpr double kProcTicksPerSecond = 100;
constexpr std::size_t kReadChunk = 64 * 1024;
// Fields of /proc/<pid>/task/<tid>/stat after the name's closing parenthesis: the
// state is the 3rd field, user time the 14th and system time the 15th.
constexpr int kUserTimeAfterName = 11;

// Linux's struct rusage: two timevals, then fourteen longs; a long is a pointer wide.
struct TLinuxRusage {
  std::intptr_t userTime[2];
  std::intptr_t systemTime[2];
  std::intptr_t counts[14];
};
constexpr int kVoluntaryIndex = 12;    // ru_nvcsw
constexpr int kInvoluntaryIndex = 13;  // ru_nivcsw

// A Linux system call made by this program itself: Wine runs the program's code as
// it is, and the kernel answers the call as from any Linux thread (under qemu-i386,
// the emulator does).
#if defined(__x86_64__)
constexpr std::intptr_t kGetpid = 39, kGetrusage = 98, kGettid = 186;
std::intptr_t LinuxCall(std::intptr_t number, std::intptr_t first = 0, std::intptr_t second = 0) {
  std::intptr_t result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(first), "S"(second)
               : "rcx", "r11", "memory");
  return result;
}
#elif defined(__i386__)
constexpr std::intptr_t kGetpid = 20, kGetrusage = 77, kGettid = 224;
std::intptr_t LinuxCall(std::intptr_t number, std::intptr_t first = 0, std::intptr_t second = 0) {
  std::intptr_t result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(first), "c"(second) : "memory");
  return result;
}
#endif

std::wstring DrivePath(const std::string& path) {
  std::wstring windows = L"Z:";
  for (char c : path) windows += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return windows;
}

// The number after `key` in a text of "key value" lines.
std::optional<double> Field(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

std::vector<std::wstring> FolderEntries(const std::string& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((DrivePath(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::optional<unsigned> Number(const std::wstring& name) {
  if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) return {};
  return static_cast<unsigned>(std::wcstoul(name.c_str(), nullptr, 10));
}

std::string ProcPath(unsigned pid, const char* file) {
  return "/proc/" + std::to_string(pid) + "/" + file;
}

// The user and system time of a stat line, in seconds; the name (in parentheses)
// may hold blanks.
double CpuSecondsOfStat(const std::string& stat) {
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return 0;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  for (int i = 0; i < kUserTimeAfterName && fields >> field; ++i) {
  }
  double user = 0;
  double system = 0;
  fields >> user >> system;
  return (user + system) / kProcTicksPerSecond;
}

// The entry NAME=value of a /proc environment (entries end with a zero byte) that
// starts with `name` ("NAME="); empty when there is none.
std::string EnvironmentEntry(const std::string& environment, const char* name) {
  std::size_t at = 0;
  while (at < environment.size()) {
    const std::size_t end = std::min(environment.find('\0', at), environment.size());
    const std::string entry = environment.substr(at, end - at);
    if (entry.compare(0, std::strlen(name), name) == 0) return entry;
    at = end + 1;
  }
  return {};
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::optional<TSwitches> ThisThreadLinuxSwitches() {
#if defined(__x86_64__) || defined(__i386__)
  if (!UnderWine()) return {};
  TLinuxRusage usage{};
  if (LinuxCall(kGetrusage, kRusageThread, reinterpret_cast<std::intptr_t>(&usage)) != 0) return {};
  return TSwitches{static_cast<double>(usage.counts[kVoluntaryIndex]),
                   static_cast<double>(usage.counts[kInvoluntaryIndex])};
#else
  return {};
#endif
}

std::optional<TLinuxThreadId> ThisLinuxThread() {
#if defined(__x86_64__) || defined(__i386__)
  if (!UnderWine()) return {};
  return TLinuxThreadId{static_cast<unsigned>(LinuxCall(kGetpid)),
                        static_cast<unsigned>(LinuxCall(kGettid))};
#else
  return {};
#endif
}

std::optional<std::string> ReadProcFile(const std::string& path) {
  HANDLE opened =
      CreateFileW(DrivePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return {};
  const THandle file(opened);
  std::string text;
  std::string chunk(kReadChunk, '\0');
  DWORD read = 0;
  while (ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) &&
         read > 0) {
    text.append(chunk.data(), read);
  }
  return text;
}

std::optional<TSwitches> LinuxThreadSwitches(unsigned pid, unsigned tid) {
  const std::optional<std::string> status =
      ReadProcFile(ProcPath(pid, "task/") + std::to_string(tid) + "/status");
  if (!status) return {};
  const std::optional<double> voluntary = Field(*status, "\nvoluntary_ctxt_switches:");
  const std::optional<double> involuntary = Field(*status, "\nnonvoluntary_ctxt_switches:");
  if (!voluntary || !involuntary) return {};
  return TSwitches{*voluntary, *involuntary};
}

std::optional<unsigned> WineServerPid() {
  if (!UnderWine()) return {};
  const std::optional<std::string> status = ReadProcFile("/proc/self/status");
  if (!status) return {};
  const std::optional<double> pid = Field(*status, "\nPid:");
  if (!pid) return {};
  return static_cast<unsigned>(*pid);
}

std::vector<unsigned> LinuxProcessesOf(const std::wstring& program) {
  std::vector<unsigned> found;
  if (!UnderWine()) return found;
  // The wineserver opens /proc/self: its environment names the session's prefix.
  const std::optional<std::string> serverEnvironment = ReadProcFile("/proc/self/environ");
  if (!serverEnvironment) return found;
  const std::string prefix = EnvironmentEntry(*serverEnvironment, "WINEPREFIX=");
  if (prefix.empty()) return found;
  const std::string name = Lower(Narrow(program));
  for (const std::wstring& entry : FolderEntries("/proc")) {
    const std::optional<unsigned> pid = Number(entry);
    if (!pid) continue;
    const std::optional<std::string> commandLine = ReadProcFile(ProcPath(*pid, "cmdline"));
    if (!commandLine || Lower(*commandLine).find(name) == std::string::npos) continue;
    const std::optional<std::string> environment = ReadProcFile(ProcPath(*pid, "environ"));
    if (environment && EnvironmentEntry(*environment, "WINEPREFIX=") == prefix) {
      found.push_back(*pid);
    }
  }
  return found;
}

std::vector<TLinuxThread> LinuxThreads(unsigned pid) {
  std::vector<TLinuxThread> threads;
  for (const std::wstring& name : FolderEntries(ProcPath(pid, "task"))) {
    const std::optional<unsigned> tid = Number(name);
    if (!tid) continue;
    const std::string folder = ProcPath(pid, "task/") + std::to_string(*tid) + "/";
    TLinuxThread thread;
    thread.tid = *tid;
    if (const std::optional<std::string> comm = ReadProcFile(folder + "comm")) {
      thread.name = comm->substr(0, comm->find('\n'));
    }
    if (const std::optional<TSwitches> switches = LinuxThreadSwitches(pid, *tid)) {
      thread.switches = *switches;
    }
    if (const std::optional<std::string> stat = ReadProcFile(folder + "stat")) {
      thread.cpuSeconds = CpuSecondsOfStat(*stat);
    }
    threads.push_back(thread);
  }
  return threads;
}

std::optional<TLinuxMemory> LinuxMemory(unsigned pid) {
  const std::optional<std::string> smaps = ReadProcFile(ProcPath(pid, "smaps"));
  if (!smaps || smaps->empty()) return {};
  TLinuxMemory memory;
  std::istringstream lines(*smaps);
  std::string line;
  std::string mapping;  // the path column of the mapping being read: "", [heap], a file
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  while (std::getline(lines, line)) {
    if (StartsWith(line, "Private_Dirty:")) {
      const double kb = std::strtod(line.c_str() + std::strlen("Private_Dirty:"), nullptr);
      memory.privateDirtyKb += kb;
      if (kb > 0) {
        memory.byMapping[mapping.empty() ? "(anonymous)" : mapping] += kb;
        memory.mappings.push_back({begin, end, mapping, kb});
      }
      if (mapping.empty()) {
        memory.anonymousKb += kb;
      } else if (mapping == "[heap]") {
        memory.brkHeapKb += kb;
      } else if (mapping == "[stack]") {
        memory.stackKb += kb;
      } else if (mapping.front() != '[') {
        memory.fileKb += kb;
      } else {
        memory.anonymousKb += kb;  // [vvar], [vdso] and the like hold none
      }
      continue;
    }
    // A mapping's header: "begin-end perms offset dev inode [path]"; its fields' lines
    // start with a capital letter and a colon follows their name.
    const std::size_t colon = line.find(':');
    const std::size_t blank = line.find(' ');
    if (line.empty() || (colon != std::string::npos && colon < blank)) continue;
    std::istringstream header(line);
    std::string range, permissions, offset, device, inode;
    header >> range >> permissions >> offset >> device >> inode;
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos) continue;
    begin = static_cast<std::uintptr_t>(std::strtoull(range.c_str(), nullptr, 16));
    end = static_cast<std::uintptr_t>(std::strtoull(range.c_str() + dash + 1, nullptr, 16));
    // A mapping of no file has no path.
    mapping.clear();
    header >> std::ws;
    std::getline(header, mapping);
  }
  return memory;
}

}  // namespace vantorel::soak
