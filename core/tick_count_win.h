// GetTickCount64 as the 32-bit program supplies it: the thread runtime that is linked
// in (winpthread) imports it from kernel32, which Windows XP does not export, and
// the loader would refuse to start the program there. tick_count_win.cpp fills that
// import slot with TickCount64 instead, so the program imports no such function.
#pragma once

#include <cstdint>

namespace vantorel {

// The system's GetTickCount64 where it has one (Vista and later), else the fallback.
std::uint64_t TickCount64();
// The fallback: GetTickCount, extended past its wrap (TTickExtender).
std::uint64_t TickCount64FromTickCount();

}  // namespace vantorel
