// Finding and calling the display library: which folders are searched and in which
// order, and each way a vendor library may be built (calling convention, exported
// names) driven through the program's own call gate. Runs in the test's process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vcl/program_win.h"
#include "vfd/vfd_library.h"
#include "vfd/vfd_library_win.h"

namespace vantorel {
namespace {

using test::BinFolder;
using test::TTempFolder;

constexpr char kInit[] = "iMONVFD_Init";
constexpr char kSetText[] = "iMONVFD_SetText";
// Enough calls for a stack pointer that moved by a few bytes each time to show.
constexpr int kWritesPerBuild = 500;

std::wstring Library(const std::wstring& folder) { return folder + kVfdLibraryFileName; }

// The program's folder, the system folder and the Windows folder, then the folders of
// PATH that are full paths and not among those already searched.
TEST(VfdLibraryFolders, TheProgramSystemAndWindowsFoldersThenThoseOfPath) {
  wchar_t system[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(systemLength, 0u);
  wchar_t windows[MAX_PATH];
  const UINT windowsLength = GetWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_GT(windowsLength, 0u);
  TTempFolder onPath;
  // The program's folder (this test's) comes again, once without its backslash.
  std::wstring programFolder = ProgramFolder();
  programFolder.pop_back();
  const std::wstring path = L".;" + onPath.Path() + L";bin;;" + programFolder;
  test::TScopedEnvironment pathVariable(L"PATH", path);
  const std::vector<std::wstring> expected{
      ProgramFolder(), std::wstring(system, systemLength) + L"\\",
      std::wstring(windows, windowsLength) + L"\\", onPath.Path()};
  EXPECT_EQ(VfdLibraryFolders(), expected);
}

// A library that needs a DLL of its own that lies nowhere the loader looks.
std::wstring DependentFolder() { return BinFolder() + L"sg_vfd-dependent\\"; }

TEST(VfdModule, TakesTheFirstFolderWithAUsableLibrary) {
  TTempFolder empty;
  TTempFolder incomplete;
  ASSERT_TRUE(test::CopyInto(Library(BinFolder() + L"sg_vfd-incomplete\\"), incomplete.Path()));
  TTempFolder copy;
  ASSERT_TRUE(test::CopyInto(Library(BinFolder()), copy.Path()));
  struct TCase {
    const char* name;
    std::vector<std::wstring> folders;
    std::wstring loaded;  // empty: none
  };
  const TCase cases[] = {
      {"the first holds none", {empty.Path(), BinFolder()}, Library(BinFolder())},
      {"the first lacks functions", {incomplete.Path(), BinFolder()}, Library(BinFolder())},
      {"both hold one", {copy.Path(), BinFolder()}, Library(copy.Path())},
      {"the first cannot load", {DependentFolder(), BinFolder()}, Library(BinFolder())},
      {"none holds one", {empty.Path(), incomplete.Path(), DependentFolder()}, L""},
      {"an empty folder name is no folder", {L""}, L""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVfdModule module(c.folders);
    EXPECT_EQ(module.Path(), c.loaded);
    EXPECT_EQ(module.Loaded(), !c.loaded.empty());
    const TVfdFunctions& functions = module.Functions();
    const bool all = functions.Init && functions.IsInited && functions.SetText && functions.Uninit;
    const bool none =
        !functions.Init && !functions.IsInited && !functions.SetText && !functions.Uninit;
    EXPECT_TRUE(c.loaded.empty() ? none : all);
  }
}

// The loader's error mode as the module sets it, and each load with the mode in
// force at that moment. The process's own mode is left alone.
constexpr UINT kModeBefore = SEM_NOGPFAULTERRORBOX;
UINT recordedMode = kModeBefore;
std::vector<std::string> loaderCalls;

UINT WINAPI RecordErrorMode(UINT mode) {
  loaderCalls.push_back("mode " + std::to_string(mode));
  const UINT previous = recordedMode;
  recordedMode = mode;
  return previous;
}

HMODULE WINAPI RecordLoad(LPCWSTR path, HANDLE file, DWORD flags) {
  loaderCalls.push_back("load in mode " + std::to_string(recordedMode));
  return LoadLibraryExW(path, file, flags);
}

// A library whose own DLL is missing makes Windows show a loader error box, on every
// start and before the program shows anything, unless the error mode says otherwise.
TEST(VfdModule, LoadsWithTheLoadersErrorBoxesOffAndPutsTheModeBackAfterEachLoad) {
  ASSERT_EQ(
      LoadLibraryExW(Library(DependentFolder()).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH),
      nullptr)
      << "the dependent library should not load without its DLL";
  const test::TScopedSeams seams(TVfdModule::Seams);
  TVfdModule::Seams = {&RecordErrorMode, &RecordLoad};
  TTempFolder empty;
  struct TCase {
    const char* name;
    std::vector<std::wstring> folders;
    int loads;
    bool loaded;
  };
  const TCase cases[] = {
      {"a library that cannot load is passed over", {DependentFolder(), BinFolder()}, 2, true},
      {"no library that loads", {DependentFolder()}, 1, false},
      {"a folder without the library", {empty.Path()}, 1, false},
  };
  const std::string quiet = "mode " + std::to_string(kQuietLoaderErrorMode);
  const std::string before = "mode " + std::to_string(kModeBefore);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    loaderCalls.clear();
    recordedMode = kModeBefore;
    TVfdModule module(c.folders);
    EXPECT_EQ(module.Loaded(), c.loaded);
    std::vector<std::string> expected;
    for (int load = 0; load < c.loads; ++load) {
      expected.insert(expected.end(),
                      {quiet, "load in mode " + std::to_string(kQuietLoaderErrorMode), before});
    }
    EXPECT_EQ(loaderCalls, expected);
    EXPECT_EQ(recordedMode, kModeBefore);
  }
}

// The builds of the display stand-in: where each lies and whether its exports carry
// the plain names. The 32-bit tree has the __stdcall builds beside the __cdecl one.
struct TBuild {
  const wchar_t* folder;  // under bin/
  bool plainNames;
};
const TBuild kBuilds[] = {
    {L"", true},
#if defined(__i386__)
    {L"sg_vfd-stdcall-decorated\\", false},
    {L"sg_vfd-stdcall-plain\\", true},
#endif
};

TEST(VfdModule, DrivesEachBuildOfTheLibraryThroughTheGate) {
  for (const TBuild& build : kBuilds) {
    const std::wstring folder = BinFolder() + build.folder;
    SCOPED_TRACE(test::Narrow(folder));
    // Each build is a module of its own and reads its settings at its first call.
    TTempFolder work;
    const std::wstring transcript = work.File(L"transcript.txt");
    test::TScopedEnvironment transcriptVariable(L"SG_VFD_TRANSCRIPT", transcript);
    test::TScopedEnvironment windowVariable(L"SG_VFD_WINDOW", L"0");

    HMODULE exports = LoadLibraryExW(Library(folder).c_str(), nullptr, 0);
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(GetProcAddress(exports, kVfdInitName) != nullptr, build.plainNames);
    EXPECT_EQ(GetProcAddress(exports, "_iMONVFD_Init@8") != nullptr, !build.plainNames);

    {
      TVfdModule module(std::vector<std::wstring>{folder});
      ASSERT_TRUE(module.Loaded());
      TVfdLibrary gate(module.Functions());
      EXPECT_FALSE(gate.IsInited());
      ASSERT_TRUE(gate.Init());
      EXPECT_TRUE(gate.IsInited());
      const std::string lower =
          "45.5 \xB0"
          "C";
      int written = 0;
      for (int i = 0; i < kWritesPerBuild; ++i) {
        written += gate.SetText("Digital sensor 4", lower) ? 1 : 0;
      }
      EXPECT_EQ(written, kWritesPerBuild);
      gate.Uninit();
      EXPECT_FALSE(gate.IsInited());
      EXPECT_FALSE(gate.SetText("closed", ""));

      // The library saw the arguments as they were passed.
      const std::vector<test::TVfdCall> calls = test::ReadVfdTranscript(transcript);
      int opens = 0;
      int texts = 0;
      for (const test::TVfdCall& call : calls) {
        if (call.function == kInit) {
          ++opens;
          EXPECT_EQ(call.arg1, "4");
          EXPECT_EQ(call.arg2, "0");
        } else if (call.function == kSetText && call.result == "1") {
          ++texts;
          EXPECT_EQ(call.arg1, "Digital sensor 4");
          EXPECT_EQ(call.arg2, lower);
        }
      }
      EXPECT_EQ(opens, 1);
      EXPECT_EQ(texts, kWritesPerBuild);
    }
    FreeLibrary(exports);
  }
}

}  // namespace
}  // namespace vantorel
