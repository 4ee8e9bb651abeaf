// What waits for a call that dispatches messages to return: each key once, in the
// order asked, and asked anew once taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcl/deferred_actions.h"

namespace vantorel {
namespace {

constexpr int kMenu = 1;
constexpr int kBox = 2;
constexpr int kAbout = 3;

struct TAsk {
  TDeferKey key;
  std::string label;  // what the action records when it runs
};

struct TCase {
  const char* name;
  std::vector<TAsk> asks;
  std::vector<std::string> ran;  // taken and run until none waits
};

// Runs every ask, then takes and runs until nothing waits.
std::vector<std::string> RunAll(const std::vector<TAsk>& asks) {
  TDeferredActions actions;
  std::vector<std::string> ran;
  for (const TAsk& ask : asks) {
    actions.Add(ask.key, [&ran, label = ask.label] { ran.push_back(label); });
  }
  while (auto next = actions.TakeNext()) next();
  EXPECT_TRUE(actions.Empty());
  return ran;
}

TEST(DeferredActionsTest, EachKeyWaitsOnceInTheOrderFirstAsked) {
  const TCase cases[] = {
      {"nothing asked", {}, {}},
      {"one ask", {{{kAbout}, "about"}}, {"about"}},
      {"kinds in the order asked",
       {{{kMenu}, "menu"}, {{kAbout}, "about"}, {{kBox, L"a"}, "box a"}},
       {"menu", "about", "box a"}},
      {"a repeat counts once, in the first one's place, with the first one's action",
       {{{kMenu}, "menu 1"}, {{kAbout}, "about"}, {{kMenu}, "menu 2"}},
       {"menu 1", "about"}},
      {"boxes of different texts each wait; the same text once",
       {{{kBox, L"a"}, "box a"}, {{kBox, L"b"}, "box b"}, {{kBox, L"a"}, "box a again"}},
       {"box a", "box b"}},
      {"the detail tells apart only within a kind",
       {{{kBox, L"x"}, "box x"}, {{kAbout, L"x"}, "about x"}},
       {"box x", "about x"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunAll(c.asks), c.ran);
  }
}

TEST(DeferredActionsTest, AKeyTakenOutMayBeAskedAgainAndAnEmptyActionIsNotKept) {
  TDeferredActions actions;
  int menus = 0;
  EXPECT_TRUE(actions.Add({kMenu}, [&] { ++menus; }));
  EXPECT_FALSE(actions.Add({kMenu}, [&] { menus += 100; }));
  EXPECT_TRUE(actions.Waits({kMenu}));
  EXPECT_EQ(actions.Count(), 1u);

  EXPECT_TRUE(actions.Add({kBox, L"a"}, [] {}));
  ASSERT_NE(actions.NextKey(), nullptr);
  EXPECT_EQ(*actions.NextKey(), TDeferKey{kMenu});

  auto first = actions.TakeNext();
  EXPECT_FALSE(actions.Waits({kMenu}));
  ASSERT_NE(actions.NextKey(), nullptr);
  EXPECT_EQ(*actions.NextKey(), (TDeferKey{kBox, L"a"}));
  actions.TakeNext();
  // Asked again while the first one runs (a menu open): it waits for its own turn.
  EXPECT_TRUE(actions.Add({kMenu}, [&] { menus += 10; }));
  first();
  actions.TakeNext()();
  EXPECT_EQ(menus, 11);

  EXPECT_FALSE(actions.Add({kAbout}, nullptr));
  EXPECT_TRUE(actions.Empty());
  EXPECT_EQ(actions.NextKey(), nullptr);
  EXPECT_FALSE(actions.TakeNext());

  actions.Add({kBox, L"a"}, [] {});
  actions.Clear();
  EXPECT_TRUE(actions.Empty());
  EXPECT_FALSE(actions.Waits({kBox, L"a"}));
}

}  // namespace
}  // namespace vantorel
