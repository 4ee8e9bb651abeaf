// The main window, the About window and the display window on screens of 120, 144 and
// 192 pixels per inch. The screen's setting counts from a program's start, so each
// setting gets a child process of this program: it builds the three windows, checks
// that no caption is wider than its control in the control's own font, and writes
// every window's geometry to a file. The parent compares each setting with the run at
// 96 pixels per inch: every rectangle and client size scaled by the setting over 96,
// every font height too.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "about/Unit3.h"
#include "app/Unit1.h"
#include "app/display_window_win.h"
#include "core/shared_state.h"
#include "tbalancer/poll.h"
#include "tests/support/scoped_seams.h"
#include "tests/support/win_test_support.h"
#include "vcl/forms_win.h"
#include "vcl/scaling.h"
#include "vcl/tray_win.h"
#include "vfd/Unit2.h"

namespace vantorel {
namespace {

constexpr DWORD kChildTimeoutMs = 60000;
constexpr wchar_t kGeometryVariable[] = L"VANTOREL_DPI_GEOMETRY";
constexpr char kGeometryVariableNarrow[] = "VANTOREL_DPI_GEOMETRY";
constexpr char kExpectedVariableNarrow[] = "VANTOREL_DPI_EXPECTED";
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kLogPixels[] = L"LogPixels";

// --- The screen's setting, for the children started meanwhile -----------------------------

// Sets the user's pixels per inch for the life of the object and puts the old setting
// back afterwards, also when a case fails.
class TScopedLogPixels {
 public:
  explicit TScopedLogPixels(DWORD pixelsPerInch) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof(old_);
    hadOld_ = RegQueryValueExW(key_, kLogPixels, nullptr, nullptr, reinterpret_cast<BYTE*>(&old_),
                               &size) == ERROR_SUCCESS;
    set_ = Write(pixelsPerInch);
  }
  TScopedLogPixels(const TScopedLogPixels&) = delete;
  TScopedLogPixels& operator=(const TScopedLogPixels&) = delete;
  ~TScopedLogPixels() {
    if (!key_) return;
    if (hadOld_) {
      Write(old_);
    } else {
      RegDeleteValueW(key_, kLogPixels);
    }
    RegCloseKey(key_);
  }
  bool Set() const { return set_; }

 private:
  bool Write(DWORD value) {
    return RegSetValueExW(key_, kLogPixels, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS;
  }

  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool hadOld_ = false;
  bool set_ = false;
};

// --- What a child measures -------------------------------------------------------------

struct TWindowGeometry {
  RECT rect{};         // in the parent's client area; the client size for a form
  int fontHeight = 0;  // 0: the window has no font of its own
  // A label's caption width in its font; 0 for any other window.
  int labelCaptionWidth = 0;
};
// "<form>.client" and "<form>.<n>", n counting the form's children in z-order.
using TGeometry = std::map<std::string, TWindowGeometry>;

int FontHeightOf(HWND control) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  return font && GetObjectW(font, sizeof(logFont), &logFont) ? logFont.lfHeight : 0;
}

// The caption as it is drawn: "&" marks the next character and is not drawn itself.
std::wstring DrawnText(const std::wstring& caption) {
  std::wstring drawn;
  for (std::size_t at = 0; at < caption.size(); ++at) {
    if (caption[at] == L'&' && at + 1 < caption.size()) ++at;
    drawn += caption[at];
  }
  return drawn;
}

bool IsLabel(HWND control) {
  return test::ClassNameOf(control) == L"Static" && !test::TextOf(control).empty();
}

// How wide the caption is in the control's own font, with the check box's box.
int CaptionWidthOf(HWND control) {
  const std::wstring text = DrawnText(test::TextOf(control));
  if (text.empty()) return 0;
  HDC dc = GetDC(control);
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ previous = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  const bool checkBox =
      test::ClassNameOf(control) == L"Button" && (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
  return size.cx + (checkBox ? GetSystemMetrics(SM_CXMENUCHECK) : 0);
}

void Measure(const std::string& form, HWND window, TGeometry& geometry) {
  RECT client;
  GetClientRect(window, &client);
  geometry[form + ".client"] = {client, 0};
  int index = 0;
  for (HWND child : test::ChildWindows(window)) {
    const std::string name = form + "." + std::to_string(index++);
    const int captionWidth = CaptionWidthOf(child);
    geometry[name] = {test::RectInParent(child), FontHeightOf(child),
                      IsLabel(child) ? captionWidth : 0};
    const RECT& rect = geometry[name].rect;
    EXPECT_LE(captionWidth, rect.right - rect.left)
        << name << " '" << test::Narrow(test::TextOf(child)) << "' does not fit";
  }
}

void WriteGeometry(const std::wstring& path, const TGeometry& geometry) {
  std::ofstream file(test::Narrow(path));
  for (const auto& [name, window] : geometry) {
    file << name << ' ' << window.rect.left << ' ' << window.rect.top << ' ' << window.rect.right
         << ' ' << window.rect.bottom << ' ' << window.fontHeight << ' ' << window.labelCaptionWidth
         << '\n';
  }
}

TGeometry ReadGeometry(const std::wstring& path) {
  TGeometry geometry;
  std::ifstream file(test::Narrow(path));
  std::string name;
  TWindowGeometry window;
  while (file >> name >> window.rect.left >> window.rect.top >> window.rect.right >>
         window.rect.bottom >> window.fontHeight >> window.labelCaptionWidth) {
    geometry[name] = window;
  }
  return geometry;
}

// The shell's notification area: the size of the icon the tray icon hands it.
SIZE trayIconSize{};
BOOL WINAPI RecordIconSize(DWORD, PNOTIFYICONDATAW data) {
  ICONINFO info{};
  if (data->hIcon && GetIconInfo(data->hIcon, &info)) {
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    trayIconSize = {bitmap.bmWidth, bitmap.bmHeight};
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  return TRUE;
}

// --- The child: the windows at this process's setting ------------------------------------

TEST(DpiChild, BuildsBothWindowsAndWritesTheirGeometry) {
  const char* geometryPath = std::getenv(kGeometryVariableNarrow);
  const char* expected = std::getenv(kExpectedVariableNarrow);
  if (!geometryPath || !expected) GTEST_SKIP() << "runs as a child of the scaling cases";
  ASSERT_EQ(ScreenPixelsPerInch(), std::atoi(expected));

  // Creating the main window polls; the stand-in of this case answers.
  test::TTempFolder folder;
  test::TTbannavCase standIn(folder, "");
  standIn.ApplyToThisProcess();
  TDdeInstance dde;
  Application.Initialize();
  SharedState.Reset();
  const test::TScopedSeams traySeams(TTrayIcon::Seams);
  const test::TScopedSeams formSeams(TForm1::Seams);
  TTrayIcon::Seams.ShellNotifyIcon = &RecordIconSize;
  TForm1::Seams.StartWorker = [](TWorkerStart) { return TWorkThread::Create(true); };
  auto form = std::make_unique<TForm1>();
  Form1 = form.get();
  ASSERT_TRUE(form->Create());
  auto about = std::make_unique<TForm3>();
  Form3 = about.get();
  ASSERT_TRUE(about->Create(form->Handle()));

  // The display window, as the tray menu's item shows it.
  form->ShowDisplay1Click();
  ASSERT_NE(form->DisplayForm(), nullptr);

  TGeometry geometry;
  Measure("main", form->Handle(), geometry);
  Measure("about", about->Handle(), geometry);
  Measure("display", form->DisplayForm()->Handle(), geometry);
  WriteGeometry(test::Wide(geometryPath), geometry);
  EXPECT_EQ(trayIconSize.cx, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(trayIconSize.cy, GetSystemMetrics(SM_CYSMICON));

  if (auto worker = SharedState.WorkThread.lock()) {
    worker->Terminate();
    worker->Resume();
    worker->WaitFor(kChildTimeoutMs);
  }
  Form3 = nullptr;
  about.reset();
  Form1 = nullptr;
  form.reset();
  DeleteFileW(SettingsPath().c_str());
}

// --- The parent: each setting against the run at 96 ---------------------------------------

// Runs the child at `pixelsPerInch`; its geometry, or nothing when it failed.
TGeometry RunChild(DWORD pixelsPerInch, const test::TTempFolder& folder) {
  const TScopedLogPixels setting(pixelsPerInch);
  EXPECT_TRUE(setting.Set());
  const std::wstring path = folder.File(L"geometry-" + std::to_wstring(pixelsPerInch) + L".txt");
  test::TProcessOptions options;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  options.program = self;
  options.arguments = L"--gtest_filter=DpiChild.*";
  options.environment[kGeometryVariable] = path;
  options.environment[L"VANTOREL_DPI_EXPECTED"] = std::to_wstring(pixelsPerInch);
  test::TChildProcess child;
  if (!child.Start(options)) {
    ADD_FAILURE() << "the child did not start";
    return {};
  }
  DWORD exitCode = 1;
  EXPECT_TRUE(child.WaitForExit(kChildTimeoutMs, &exitCode));
  EXPECT_EQ(exitCode, 0u) << "the child's checks failed at " << pixelsPerInch;
  return ReadGeometry(path);
}

class DpiScalingTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<test::TTempFolder>();
    atDesign_ = RunChild(kDesignPixelsPerInch, *folder_);
  }
  static void TearDownTestSuite() { folder_.reset(); }

  static inline std::unique_ptr<test::TTempFolder> folder_;
  static inline TGeometry atDesign_;
};

TEST_P(DpiScalingTest, EveryRectangleClientSizeAndFontHeightScalesFromTheDesign) {
  const int pixelsPerInch = GetParam();
  ASSERT_FALSE(atDesign_.empty());
  const TGeometry scaled = RunChild(static_cast<DWORD>(pixelsPerInch), *folder_);
  ASSERT_EQ(scaled.size(), atDesign_.size());
  for (const auto& [name, design] : atDesign_) {
    SCOPED_TRACE(name);
    const auto found = scaled.find(name);
    ASSERT_NE(found, scaled.end());
    const RECT& rect = found->second.rect;
    const TDesignRect expected =
        ScaleDesignRect({design.rect.left, design.rect.top, design.rect.right - design.rect.left,
                         design.rect.bottom - design.rect.top},
                        pixelsPerInch);
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    // A label grows where its raster font does not grow in step with the screen.
    EXPECT_EQ(rect.right - rect.left, std::max(expected.width, found->second.labelCaptionWidth));
    EXPECT_GE(rect.bottom - rect.top, expected.height);
    if (found->second.labelCaptionWidth == 0) {
      EXPECT_EQ(rect.bottom - rect.top, expected.height);
    }
    EXPECT_EQ(found->second.fontHeight, ScaleDesignPixels(design.fontHeight, pixelsPerInch));
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, DpiScalingTest, ::testing::Values(120, 144, 192));

TEST(DpiScalingAt144Test, TheWindowsHaveOneAndAHalfTimesTheirDesignedClientSize) {
  test::TTempFolder folder;
  const TGeometry geometry = RunChild(144, folder);
  ASSERT_EQ(geometry.count("main.client"), 1u);
  ASSERT_EQ(geometry.count("about.client"), 1u);
  const RECT main = geometry.at("main.client").rect;
  EXPECT_EQ(main.right, 600);
  EXPECT_EQ(main.bottom, 467);
  const RECT about = geometry.at("about.client").rect;
  EXPECT_EQ(about.right, 695);
  EXPECT_EQ(about.bottom, 296);
  ASSERT_EQ(geometry.count("display.client"), 1u);
  const RECT display = geometry.at("display.client").rect;
  EXPECT_EQ(display.right, 411);
  EXPECT_EQ(display.bottom, 138);
}

}  // namespace
}  // namespace vantorel
