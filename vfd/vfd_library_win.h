// Loads the display library SG_VFD.DLL at run time and binds its four functions. The
// library is looked for by full path in the program's own folder, then in the Windows
// system folder (where a vendor's installer may have put it); never in the working
// folder or along PATH.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "vfd/vfd_library.h"

namespace vantorel {

// The folders searched for the library, in order, each with a trailing backslash.
std::vector<std::wstring> VfdLibraryFolders();

class TVfdModule {
 public:
  // Loads the library from the first of VfdLibraryFolders() that holds a usable one.
  TVfdModule();
  // The same over the given folders (each with a trailing backslash).
  explicit TVfdModule(const std::vector<std::wstring>& folders);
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
  TVfdFunctions functions_;
  std::wstring path_;
};

}  // namespace vantorel
