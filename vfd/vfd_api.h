// The four functions of the display library SG_VFD.DLL, as this program calls them.
// This header is the one place that fixes how they are called:
//   - exported under their plain names (no decoration);
//   - calling convention __cdecl on 32-bit Windows (64-bit Windows has only one);
//   - truth values are one byte: 0 is false, any other value is true;
//   - texts are zero-terminated single-byte strings, never null pointers.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define VANTOREL_VFD_CALL __cdecl
#else
#define VANTOREL_VFD_CALL
#endif

extern "C" {
using TVfdInit = unsigned char(VANTOREL_VFD_CALL*)(int type, int reserved);
using TVfdIsInited = unsigned char(VANTOREL_VFD_CALL*)();
using TVfdSetText = unsigned char(VANTOREL_VFD_CALL*)(const char* upper, const char* lower);
using TVfdUninit = void(VANTOREL_VFD_CALL*)();
}

namespace vantorel {

constexpr char kVfdInitName[] = "iMONVFD_Init";
constexpr char kVfdIsInitedName[] = "iMONVFD_IsInited";
constexpr char kVfdSetTextName[] = "iMONVFD_SetText";
constexpr char kVfdUninitName[] = "iMONVFD_Uninit";

// The library file, looked for only in the program's own folder.
constexpr wchar_t kVfdLibraryFileName[] = L"SG_VFD.DLL";

// The arguments of every open: display type 4, reserved 0.
constexpr int kVfdDisplayType = 4;
constexpr int kVfdReserved = 0;

}  // namespace vantorel
