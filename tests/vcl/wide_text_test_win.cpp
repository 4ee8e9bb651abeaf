// Byte texts made wide: the display's Windows-1252 bytes whatever the system's code page,
// and what a code page that Windows lacks falls back to.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "vcl/wide_text_win.h"

namespace vantorel {
namespace {

// No system has this code page: MultiByteToWideChar refuses it.
constexpr UINT kNoSuchCodePage = 12345;

TEST(WideTextTest, DisplayBytesAreWindows1252) {
  struct TCase {
    const char* name;
    std::string bytes;
    std::wstring characters;
  };
  const TCase cases[] = {
      {"empty", "", L""},
      {"plain ASCII", "No contact", L"No contact"},
      {"degree sign", std::string("45.5 \xB0") + "C", L"45.5 \u00B0C"},
      // Bytes 0x80 to 0x9F are where Windows-1252 differs from Latin-1.
      {"euro, Y with diaeresis", "\x80\x9F", L"\u20AC\u0178"},
      {"letters above 0xA0", "\xE9\xFF", L"\u00E9\u00FF"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Widen1252(c.bytes), c.characters) << c.name;
  }
}

TEST(WideTextTest, MissingCodePageFallsBackToTheWindowsCodePage) {
  const std::string text = std::string("Unknown, #") + "\xB0";
  ASSERT_EQ(MultiByteToWideChar(kNoSuchCodePage, 0, text.data(), static_cast<int>(text.size()),
                                nullptr, 0),
            0)
      << "this Windows knows the code page that the test takes for missing";
  // The program's own words read as they are, and the rest as the status bar shows it.
  EXPECT_EQ(WidenCodePage(kNoSuchCodePage, "No contact with T-Balancer"),
            L"No contact with T-Balancer");
  EXPECT_EQ(WidenCodePage(kNoSuchCodePage, text), WidenAnsi(text));
  EXPECT_EQ(WidenCodePage(kNoSuchCodePage, ""), L"");
}

}  // namespace
}  // namespace vantorel
