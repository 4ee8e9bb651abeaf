// Loads the display library SG_VFD.DLL at run time and binds its four functions. The
// library is looked for by full path in the program's own folder, the Windows system
// folder (where a vendor's installer may have put it), the Windows folder and the
// folders of PATH, where a program that imported it by name would have found it too;
// never in the working folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "vfd/vfd_library.h"

namespace vantorel {

// The folders searched for the library, in order, each with a trailing backslash.
std::vector<std::wstring> VfdLibraryFolders();

// The loader's error boxes are off while the library loads (a library whose own
// dependencies are missing would otherwise stop the start at a box, before the
// program shows anything); the mode before is put back after it.
constexpr UINT kQuietLoaderErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

// Whether the library goes with the object or stays until the process ends. The
// program's library stays: its DllMain runs under the loader lock at FreeLibrary, and
// a library whose detach waits for a thread of its own would hang there for good,
// while at the process's end that thread is already gone.
enum class TVfdUnload { WithTheObject, AtProcessEnd };

class TVfdModule {
 public:
  // How the error mode is set and a library loaded; a test may record the calls.
  using TSetErrorMode = UINT(WINAPI*)(UINT);
  using TLoadLibrary = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);
  struct TSeams {
    TSetErrorMode SetErrorModeCall;
    TLoadLibrary LoadLibraryCall;
  };
  static TSeams Seams;

  // Loads the library from the first of VfdLibraryFolders() that holds a usable one,
  // for the rest of the process (the program's).
  TVfdModule();
  // The same over the given folders (each with a trailing backslash).
  explicit TVfdModule(const std::vector<std::wstring>& folders,
                      TVfdUnload unload = TVfdUnload::WithTheObject);
  TVfdModule(const TVfdModule&) = delete;
  TVfdModule& operator=(const TVfdModule&) = delete;
  ~TVfdModule();

  // All four functions, or none when no library with all four was found.
  const TVfdFunctions& Functions() const { return functions_; }
  bool Loaded() const { return module_ != nullptr; }
  // The full path of the library that was loaded; empty when none was.
  const std::wstring& Path() const { return path_; }

 private:
  bool Load(const std::wstring& folder);

  HMODULE module_ = nullptr;
  TVfdUnload unload_;
  TVfdFunctions functions_;
  std::wstring path_;
};

}  // namespace vantorel
