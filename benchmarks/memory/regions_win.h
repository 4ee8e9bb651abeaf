// What holds a process's memory as Windows names it, read from outside: its modules'
// images, its threads' stacks, its process heap, its other private and mapped
// memory; and the Linux mappings of the process laid onto those regions, so that a
// Private_Dirty figure can be told by what Windows holds there. The laying works
// where a process's Windows addresses are its Linux ones (64-bit Wine; not a 32-bit
// program under qemu-i386, whose addresses are the emulator's).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "benchmarks/soak/linux_side_win.h"

namespace vantorel::memory {

struct TRegion {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  std::string what;  // "image: comctl32.dll", "thread stacks", "process heap", ...
  DWORD type = 0;    // MEM_IMAGE, MEM_MAPPED or MEM_PRIVATE
};

// The committed regions of the process, each with what holds it.
std::vector<TRegion> ProcessRegions(DWORD processId);

// Private_Dirty (KB) by what holds it: each Linux mapping's share goes to the Windows
// regions it overlaps, in proportion; what no Windows region covers keeps its Linux
// name ("[heap]", a Unix library's file name, "(anonymous, Wine's own)").
std::map<std::string, double> PrivateDirtyByHolder(const soak::TLinuxMemory& memory,
                                                   const std::vector<TRegion>& regions);

// Committed bytes (KB) by what holds them: the view that no emulator's memory enters.
std::map<std::string, double> CommittedByHolder(const std::vector<TRegion>& regions);

// Windows addresses are Linux addresses for this build (64-bit).
constexpr bool kAddressesAreLinuxOnes = sizeof(void*) == 8;

}  // namespace vantorel::memory
