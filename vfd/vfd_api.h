// The four functions of the display library SG_VFD.DLL, as this program calls them.
// This header is the one place that fixes how they are found and called. The library
// is the display vendor's; which binary conventions it was built with is written down
// nowhere we can read, so the program copes with each that a library of its era may
// have:
//   - the file: SG_VFD.DLL from the first that holds it of the program's own folder,
//     the Windows system folder (SysWOW64 for the 32-bit program on 64-bit Windows),
//     the Windows folder and the folders of PATH that are full paths, each by its
//     full path; never the working folder (vfd_library_win.h);
//   - the names: each function is looked up under its plain name, then under the
//     forms that 32-bit compilers decorate a name with: _Name@N, Name@N, _Name (N:
//     the bytes of its arguments on the 32-bit stack);
//   - the calling convention: on 32-bit x86 a library may remove its own arguments
//     from the stack (__stdcall) or leave that to the caller (__cdecl). The two
//     functions that take arguments are called through VfdCallTwo
//     (call_thunk_i686.S), which restores the stack pointer after the call, so the
//     caller's stack is right either way; the two without arguments are plain calls,
//     since with nothing to remove both conventions are the same. 64-bit Windows has
//     one convention: there every call is a plain call;
//   - truth values are one byte: 0 is false, any other value is true;
//   - texts are zero-terminated single-byte strings, never null pointers.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define VANTOREL_VFD_CALL __cdecl
#else
#define VANTOREL_VFD_CALL
#endif

extern "C" {
// The types the program holds the functions as. On 32-bit x86 the two with arguments
// are never called through these types directly, only through VfdCallTwo.
using TVfdInit = unsigned char(VANTOREL_VFD_CALL*)(int type, int reserved);
using TVfdIsInited = unsigned char(VANTOREL_VFD_CALL*)();
using TVfdSetText = unsigned char(VANTOREL_VFD_CALL*)(const char* upper, const char* lower);
using TVfdUninit = void(VANTOREL_VFD_CALL*)();

#if defined(__i386__)
#define VANTOREL_VFD_CALL_THUNK 1
// Calls `function` with two 32-bit arguments, whichever of the two conventions it
// uses; returns its one-byte result.
unsigned char VfdCallTwo(const void* function, std::uint32_t first, std::uint32_t second);
#endif
}

namespace vantorel {

constexpr char kVfdInitName[] = "iMONVFD_Init";
constexpr char kVfdIsInitedName[] = "iMONVFD_IsInited";
constexpr char kVfdSetTextName[] = "iMONVFD_SetText";
constexpr char kVfdUninitName[] = "iMONVFD_Uninit";

// The bytes of each function's arguments on the 32-bit stack: the N of a decorated name.
constexpr int kVfdInitArgumentBytes = 8;
constexpr int kVfdIsInitedArgumentBytes = 0;
constexpr int kVfdSetTextArgumentBytes = 8;
constexpr int kVfdUninitArgumentBytes = 0;

constexpr wchar_t kVfdLibraryFileName[] = L"SG_VFD.DLL";

// The arguments of every open: display type 4, reserved 0.
constexpr int kVfdDisplayType = 4;
constexpr int kVfdReserved = 0;

// The calls of the two functions that take arguments.
inline unsigned char VfdCallInit(TVfdInit function, int type, int reserved) {
#if defined(VANTOREL_VFD_CALL_THUNK)
  return VfdCallTwo(reinterpret_cast<const void*>(function), static_cast<std::uint32_t>(type),
                    static_cast<std::uint32_t>(reserved));
#else
  return function(type, reserved);
#endif
}

inline unsigned char VfdCallSetText(TVfdSetText function, const char* upper, const char* lower) {
#if defined(VANTOREL_VFD_CALL_THUNK)
  return VfdCallTwo(reinterpret_cast<const void*>(function),
                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(upper)),
                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lower)));
#else
  return function(upper, lower);
#endif
}

}  // namespace vantorel
