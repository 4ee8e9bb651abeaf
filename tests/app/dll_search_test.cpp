// Taking the working folder out of the DLL search, through its seam: Wine's loader
// looks there all the same, so only the call can be seen here.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dll_search_win.h"
#include "tests/support/scoped_seams.h"

namespace vantorel {
namespace {

// Each call's folder text; "(null)" for a null pointer, which would put the working
// folder back instead of taking it out.
std::vector<std::wstring> dllDirectoryCalls;
BOOL dllDirectoryAnswer = TRUE;

BOOL WINAPI RecordSetDllDirectory(LPCWSTR folder) {
  dllDirectoryCalls.push_back(folder ? folder : L"(null)");
  return dllDirectoryAnswer;
}

TEST(DllSearchTest, TheSearchIsSetOnceToTheEmptyFolder) {
  const test::TScopedSeams seams(DllSearchSeams);
  DllSearchSeams.SetDllDirectoryCall = &RecordSetDllDirectory;
  struct TCase {
    const char* system;
    BOOL answer;
    bool result;
  };
  const TCase cases[] = {{"takes it", TRUE, true}, {"refuses it", FALSE, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.system);
    dllDirectoryCalls.clear();
    dllDirectoryAnswer = c.answer;
    EXPECT_EQ(KeepWorkingFolderOutOfDllSearch(), c.result);
    EXPECT_EQ(dllDirectoryCalls, std::vector<std::wstring>{L""});
  }
}

}  // namespace
}  // namespace vantorel
