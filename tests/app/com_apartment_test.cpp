// Every use of COM by the program sets the thread up alike: a single-threaded
// apartment with OLE1's DDE support off, on the thread that also runs the poll's
// DDEML conversations. The set-up call is recorded through its seam.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "about/about_resources.h"
#include "about/picture_win.h"
#include "app/startup_shortcut_win.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vcl/com_win.h"

namespace vantorel {
namespace {

std::vector<DWORD> recordedFlags;

HRESULT WINAPI RecordCoInitializeEx(LPVOID reserved, DWORD flags) {
  recordedFlags.push_back(flags);
  return CoInitializeEx(reserved, flags);
}

class ComApartmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recordedFlags.clear();
    ComSeams.CoInitializeExCall = &RecordCoInitializeEx;
    StartupSeams.Folder = [this](bool, std::wstring*) { return startup_; };
  }

  test::TScopedSeams<TComSeams> comSeams_{ComSeams};
  test::TScopedSeams<TStartupSeams> startupSeams_{StartupSeams};
  test::TTempFolder folder_;
  // Without its trailing backslash, as the system names the Startup folder.
  std::wstring startup_ = folder_.Path().substr(0, folder_.Path().size() - 1);
  std::wstring target_ = test::BinFolder() + L"Vantorel.exe";
};

struct TComUse {
  const char* label;
  std::function<bool(const std::wstring& target)> use;
};

TEST_F(ComApartmentTest, EveryUseSetsUpASingleThreadedApartmentWithoutOle1Dde) {
  const TComUse uses[] = {
      {"placing the Start with Windows shortcut",
       [](const std::wstring& target) {
         std::wstring error;
         return PlaceStartupShortcut(target, &error);
       }},
      {"reading the shortcut for the menu's tick",
       [](const std::wstring& target) { return StartupShortcutPointsAt(target); }},
      {"decoding one of the About window's pictures",
       [](const std::wstring&) {
         return static_cast<bool>(
             LoadJpegResource(GetModuleHandleW(nullptr), IDR_ABOUT_CONTROLLER_BOARD));
       }},
  };
  for (const TComUse& c : uses) {
    SCOPED_TRACE(c.label);
    recordedFlags.clear();
    EXPECT_TRUE(c.use(target_));
    ASSERT_FALSE(recordedFlags.empty()) << "COM was set up another way";
    for (const DWORD flags : recordedFlags) {
      EXPECT_EQ(flags, static_cast<DWORD>(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    }
  }
}

}  // namespace
}  // namespace vantorel
