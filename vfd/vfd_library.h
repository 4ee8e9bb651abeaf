// Calls into the display library, from the worker and from shutdown, one at a time.
// Shutdown closes the gate before it blanks the display: from then on no call from
// the worker reaches the library, whatever the worker was doing at that moment.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "vfd/vfd_api.h"

namespace vantorel {

// The library's functions; a null entry is a function the library does not have.
struct TVfdFunctions {
  TVfdInit Init = nullptr;
  TVfdIsInited IsInited = nullptr;
  TVfdSetText SetText = nullptr;
  TVfdUninit Uninit = nullptr;
};

class TVfdLibrary {
 public:
  TVfdLibrary() = default;
  explicit TVfdLibrary(const TVfdFunctions& functions) : functions_(functions) {}
  TVfdLibrary(const TVfdLibrary&) = delete;
  TVfdLibrary& operator=(const TVfdLibrary&) = delete;

  // Binds the library's functions (at start-up) and opens the gate. Binding no
  // functions leaves a library through which the display can never be opened.
  void Bind(const TVfdFunctions& functions);

  // Worker calls. A missing function or a closed gate answers false or does nothing,
  // as a display that cannot be opened would.
  bool Init();  // iMONVFD_Init(4, 0)
  bool IsInited();
  bool SetText(const std::string& upper, const std::string& lower);
  void Uninit();

  // Shutdown, in this order. Blanking closes the gate first; both may run again (a
  // later close after a failed settings save runs the whole sequence again).
  void ShutdownBlank();    // iMONVFD_SetText("", "")
  void ShutdownRelease();  // iMONVFD_Uninit()
  bool Closed() const;

 private:
  mutable std::mutex lock_;
  TVfdFunctions functions_;
  bool closed_ = false;
};

// The display library of the process: the worker's and shutdown's only way to it.
extern TVfdLibrary VfdLibrary;

// The names a function may be exported under, in the order they are looked up: the
// plain name, then as 32-bit compilers decorate it: _Name@N, Name@N, _Name, where N
// is `argumentBytes`.
std::vector<std::string> VfdExportNames(const std::string& name, int argumentBytes);

}  // namespace vantorel
