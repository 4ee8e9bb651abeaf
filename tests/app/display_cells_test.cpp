#include "app/display_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace vantorel {
namespace {

TEST(DisplayCellsTest, SixteenCellsOfTheLinesBytes) {
  struct TCase {
    const char* name;
    std::string line;
    std::string cells;
  };
  const TCase cases[] = {
      {"empty", "", "                "},
      {"shorter: blank cells after it", "Water in", "Water in        "},
      {"exactly sixteen", "Digital sensor 4", "Digital sensor 4"},
      {"longer: its first sixteen", "Digital sensor 14 and more", "Digital sensor 1"},
      {"the degree sign and other Windows-1252 bytes stay bytes",
       std::string("45.5 \xB0") + "C \x80\xE9\xFF",
       std::string("45.5 \xB0") + "C \x80\xE9\xFF     "},
      {"a zero byte ends the text", std::string("ab\0cd", 5), "ab              "},
      {"control bytes, DEL and undefined bytes are blank cells",
       std::string("a\tb\x01\x7F\x81\x8D\x8F\x90\x9D") + "c", "a b       c     "},
      {"a blank is a blank", "   x", "   x            "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cells = DisplayCells(c.line);
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(kVfdColumns));
    EXPECT_EQ(cells, c.cells);
  }
}

// The same rule without the row: the text keeps its length, however long, as far as a
// zero byte.
TEST(DisplayCellsTest, TheGlyphsOfATextOfAnyLength) {
  struct TCase {
    const char* name;
    std::string text;
    std::string shown;
  };
  const TCase cases[] = {
      {"empty", "", ""},
      {"no blank cells after a short text", "ab", "ab"},
      {"no cut at sixteen", "Digital sensor 14 and more", "Digital sensor 14 and more"},
      {"a zero byte ends the text", std::string("ab\0cd", 5), "ab"},
      {"control bytes, DEL and undefined bytes are blanks",
       std::string("a\nb\r\t\x7F\x9D") + "c\xB0", "a b    c\xB0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayGlyphs(c.text), c.shown);
  }
}

}  // namespace
}  // namespace vantorel
