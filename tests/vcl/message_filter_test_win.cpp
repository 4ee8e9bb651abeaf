// Letting a registered message in from processes of lower integrity: which of the two
// filter functions is used on which system, with which window and message.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/scoped_seams.h"
#include "vcl/message_filter_win.h"

namespace vantorel {
namespace {

constexpr char kFilterEx[] = "ChangeWindowMessageFilterEx";
constexpr char kFilter[] = "ChangeWindowMessageFilter";

// The functions the pretended system has, the names looked up, the calls made.
std::set<std::string> present;
BOOL answer = TRUE;
std::vector<std::string> lookups;
std::vector<std::string> calls;

BOOL WINAPI FakeFilterEx(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT status) {
  calls.push_back(
      std::string(kFilterEx) + " " + std::to_string(reinterpret_cast<UINT_PTR>(window)) + " " +
      std::to_string(message) + " " + std::to_string(action) + (status ? " status" : " no status"));
  return answer;
}

BOOL WINAPI FakeFilter(UINT message, DWORD action) {
  calls.push_back(std::string(kFilter) + " " + std::to_string(message) + " " +
                  std::to_string(action));
  return answer;
}

// The pretended system's lookup of a function: noted, and found when present.
template <typename TFunction>
TFunction FakeFind(const char* name, TFunction fake) {
  lookups.push_back(name);
  return present.count(name) ? fake : nullptr;
}
TChangeWindowMessageFilterEx FakeFindFilterEx() { return FakeFind(kFilterEx, &FakeFilterEx); }
TChangeWindowMessageFilter FakeFindFilter() { return FakeFind(kFilter, &FakeFilter); }

class MessageFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageFilterSeams = {&FakeFindFilterEx, &FakeFindFilter};
    lookups.clear();
    calls.clear();
    answer = TRUE;
  }

  test::TScopedSeams<TMessageFilterSeams> seams_{MessageFilterSeams};
};

TEST_F(MessageFilterTest, TheWindowsSevenFunctionFirstThenTheVistaOneOnXpNone) {
  const auto window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
  const UINT message = 0xC123;
  const std::string forWindow = std::string(kFilterEx) + " " + std::to_string(0x1234) + " " +
                                std::to_string(message) + " " + std::to_string(MSGFLT_ALLOW) +
                                " no status";
  const std::string forProcess =
      std::string(kFilter) + " " + std::to_string(message) + " " + std::to_string(MSGFLT_ADD);
  struct TCase {
    const char* system;
    std::set<std::string> present;
    BOOL answer;
    std::vector<std::string> lookups;
    std::vector<std::string> calls;
    bool allowed;
  };
  const TCase cases[] = {
      {"Windows 7 and later", {kFilterEx, kFilter}, TRUE, {kFilterEx}, {forWindow}, true},
      {"Windows 7, refused", {kFilterEx, kFilter}, FALSE, {kFilterEx}, {forWindow}, false},
      {"Vista", {kFilter}, TRUE, {kFilterEx, kFilter}, {forProcess}, true},
      {"Vista, refused", {kFilter}, FALSE, {kFilterEx, kFilter}, {forProcess}, false},
      {"only the window's own (no such system, but no call is lost)",
       {kFilterEx},
       TRUE,
       {kFilterEx},
       {forWindow},
       true},
      {"Windows XP: nothing is filtered", {}, TRUE, {kFilterEx, kFilter}, {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.system);
    present = c.present;
    answer = c.answer;
    lookups.clear();
    calls.clear();
    EXPECT_EQ(AllowMessageFromLowerIntegrity(window, message), c.allowed);
    EXPECT_EQ(lookups, c.lookups);
    EXPECT_EQ(calls, c.calls);
  }
}

// The real user32 of this system: the functions are found and take the call.
TEST(MessageFilterSystemTest, TheSystemsOwnFunctionTakesTheCall) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(AllowMessageFromLowerIntegrity(window, RegisterWindowMessageW(L"TaskbarCreated")));
  DestroyWindow(window);
}

}  // namespace
}  // namespace vantorel
