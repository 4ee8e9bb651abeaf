#include "vfd/vfd_library_win.h"

#include "core/library_folders_win.h"
#include "vcl/program_win.h"

namespace vantorel {

TVfdModule::TSeams TVfdModule::Seams = {&SetErrorMode, &LoadLibraryExW};

namespace {

// The loader's error mode for the life of the object, the one before put back after.
class TErrorMode {
 public:
  explicit TErrorMode(UINT mode) : previous_(TVfdModule::Seams.SetErrorModeCall(mode)) {}
  TErrorMode(const TErrorMode&) = delete;
  TErrorMode& operator=(const TErrorMode&) = delete;
  ~TErrorMode() { TVfdModule::Seams.SetErrorModeCall(previous_); }

 private:
  UINT previous_;
};

// The first of the names the function may be exported under (VfdExportNames).
template <typename TFunction>
TFunction Bind(HMODULE module, const char* name, int argumentBytes) {
  for (const std::string& exported : VfdExportNames(name, argumentBytes)) {
    if (FARPROC function = GetProcAddress(module, exported.c_str())) {
      // Exported functions come back as FARPROC; how they are called is vfd_api.h's.
      return reinterpret_cast<TFunction>(reinterpret_cast<void*>(function));
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::wstring> VfdLibraryFolders() { return SearchFolders(ProgramFolder()); }

TVfdModule::TVfdModule() : TVfdModule(VfdLibraryFolders(), TVfdUnload::AtProcessEnd) {}

TVfdModule::TVfdModule(const std::vector<std::wstring>& folders, TVfdUnload unload)
    : unload_(unload) {
  for (const std::wstring& folder : folders) {
    if (Load(folder)) return;
  }
}

TVfdModule::~TVfdModule() {
  if (module_ && unload_ == TVfdUnload::WithTheObject) FreeLibrary(module_);
}

bool TVfdModule::Load(const std::wstring& folder) {
  // Only a full path: a bare or relative name would let Windows search elsewhere.
  if (folder.empty()) return false;
  const std::wstring path = folder + kVfdLibraryFileName;
  HMODULE module = nullptr;
  {
    // A library whose own dependencies are missing is passed over quietly.
    const TErrorMode quiet(kQuietLoaderErrorMode);
    // The library's own dependencies are looked for beside it first.
    module = Seams.LoadLibraryCall(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (!module) return false;
  TVfdFunctions functions;
  functions.Init = Bind<TVfdInit>(module, kVfdInitName, kVfdInitArgumentBytes);
  functions.IsInited = Bind<TVfdIsInited>(module, kVfdIsInitedName, kVfdIsInitedArgumentBytes);
  functions.SetText = Bind<TVfdSetText>(module, kVfdSetTextName, kVfdSetTextArgumentBytes);
  functions.Uninit = Bind<TVfdUninit>(module, kVfdUninitName, kVfdUninitArgumentBytes);
  // A library without one of the four cannot be driven safely (it could be opened
  // but never closed, say): it counts as no library, and the search goes on.
  if (!functions.Init || !functions.IsInited || !functions.SetText || !functions.Uninit) {
    FreeLibrary(module);
    return false;
  }
  module_ = module;
  functions_ = functions;
  path_ = path;
  return true;
}

}  // namespace vantorel
