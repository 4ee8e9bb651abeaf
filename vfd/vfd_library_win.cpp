#include "vfd/vfd_library_win.h"

#include "vcl/program_win.h"

namespace vantorel {
namespace {

template <typename TFunction>
TFunction Bind(HMODULE module, const char* name) {
  // Exported functions come back as FARPROC; the library's own types are in vfd_api.h.
  return reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

TVfdModule::TVfdModule() { Load(ProgramFolder()); }

TVfdModule::TVfdModule(const std::wstring& folder) { Load(folder); }

TVfdModule::~TVfdModule() {
  if (module_) FreeLibrary(module_);
}

void TVfdModule::Load(const std::wstring& folder) {
  if (folder.empty()) return;
  const std::wstring path = folder + kVfdLibraryFileName;
  // A full path, and the library's own dependencies looked for beside it.
  module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module_) return;
  TVfdFunctions functions;
  functions.Init = Bind<TVfdInit>(module_, kVfdInitName);
  functions.IsInited = Bind<TVfdIsInited>(module_, kVfdIsInitedName);
  functions.SetText = Bind<TVfdSetText>(module_, kVfdSetTextName);
  functions.Uninit = Bind<TVfdUninit>(module_, kVfdUninitName);
  // A library without one of the four cannot be driven safely (it could be opened
  // but never closed, say): it counts as a display that cannot be opened.
  if (!functions.Init || !functions.IsInited || !functions.SetText || !functions.Uninit) {
    FreeLibrary(module_);
    module_ = nullptr;
    return;
  }
  functions_ = functions;
}

}  // namespace vantorel
