// What Linux knows of the session's processes when they run under Wine: the context
// switches and processor time of their threads and the private memory of their
// mappings, read from /proc through Wine's drive Z:. Wine counts neither (its
// thread records say 0 switches, and it has no private working set), while every
// Windows thread runs on a Linux thread of its own and every Windows process is a
// Linux process. Nothing here does anything off Wine.
//
// The wineserver, not the caller, opens a file for a Wine process: /proc/self is the
// wineserver. Each read costs the reading thread a few wineserver requests, and so a
// few switches; this thread's own count comes from the kernel directly and costs none.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::soak {

// A thread's context switches: the waits in which it gave up the processor, and the
// times it was made to.
struct TSwitches {
  double voluntary = 0;
  double involuntary = 0;
  double Total() const { return voluntary + involuntary; }
};

// This process runs under Wine (Wine's ntdll names its version).
bool UnderWine();

// This thread's switches as Linux counts them (getrusage for the thread, asked of
// the kernel with a system call of its own); nothing off Wine.
std::optional<TSwitches> ThisThreadLinuxSwitches();

// This thread's Linux process and thread ids; nothing off Wine.
struct TLinuxThreadId {
  unsigned pid = 0;
  unsigned tid = 0;
};
std::optional<TLinuxThreadId> ThisLinuxThread();

// A file of /proc, whole; nothing when it cannot be read.
std::optional<std::string> ReadProcFile(const std::string& path);

// The switches of Linux thread `tid` of process `pid`, from its status file.
std::optional<TSwitches> LinuxThreadSwitches(unsigned pid, unsigned tid);

// The wineserver of this session (the process that opens /proc/self for us).
std::optional<unsigned> WineServerPid();

// The Linux processes of this Wine session (their WINEPREFIX is the wineserver's)
// whose command line names `program` (a file name such as L"tbannav.exe", any case):
// Wine starts a Windows program as a Linux process of its own under the program's
// Windows path.
std::vector<unsigned> LinuxProcessesOf(const std::wstring& program);

// One Linux thread of a process: its name, switches and processor time.
struct TLinuxThread {
  unsigned tid = 0;
  std::string name;
  TSwitches switches;
  double cpuSeconds = 0;  // user and system
};
std::vector<TLinuxThread> LinuxThreads(unsigned pid);

// A process's private memory as Linux holds it (Private_Dirty of its mappings, in KB):
// all of it, split by kind of mapping.
struct TLinuxMemory {
  double privateDirtyKb = 0;
  double anonymousKb = 0;  // mappings of no file: Windows heaps, stacks, VirtualAlloc
  double brkHeapKb = 0;    // [heap]: the Linux-side C library's heap (Wine's Unix side)
  double stackKb = 0;      // [stack]: the main thread's Linux stack
  double fileKb = 0;       // written pages of mapped files (DLL and .so data, relocations)
  // Private_Dirty by what is mapped: the file's Linux path, "[heap]", "[stack]", and
  // "(anonymous)" for the mappings of no file.
  std::map<std::string, double> byMapping;
  // Each mapping that holds any, with its addresses.
  struct TMapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string path;  // empty for a mapping of no file
    double privateDirtyKb = 0;
  };
  std::vector<TMapping> mappings;
};
std::optional<TLinuxMemory> LinuxMemory(unsigned pid);

}  // namespace vantorel::soak
