// Loads the display library SG_VFD.DLL at run time, from the program's own folder
// only (never the current folder or PATH), and binds its four functions.
#pragma once

#include <windows.h>

#include <string>

#include "vfd/vfd_library.h"

namespace vantorel {

class TVfdModule {
 public:
  // Loads the library found in `folder` (the program's folder by default).
  TVfdModule();
  explicit TVfdModule(const std::wstring& folder);
  TVfdModule(const TVfdModule&) = delete;
  TVfdModule& operator=(const TVfdModule&) = delete;
  ~TVfdModule();

  // All four functions, or none when the library or any of them is missing.
  const TVfdFunctions& Functions() const { return functions_; }
  bool Loaded() const { return module_ != nullptr; }

 private:
  void Load(const std::wstring& folder);

  HMODULE module_ = nullptr;
  TVfdFunctions functions_;
};

}  // namespace vantorel
