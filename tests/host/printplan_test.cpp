#include <gtest/gtest.h>

#include <string>

#include "printplan.h"

namespace {

// A plan read back in the page's own form: "n" or "b<w>x<h>" per page with
// its marks, for comparison.
std::string shown(const std::vector<PrintPage>& pages) {
  std::string out;
  for (const PrintPage& p : pages) {
    if (!out.empty()) out += ',';
    if (p.source) {
      out += std::to_string(p.source);
    } else {
      char size[64];
      std::snprintf(size, sizeof size, "b%gx%g", p.width, p.height);
      out += size;
    }
    for (bool m : p.multiply) out += m ? '*' : '+';
  }
  return out;
}

}  // namespace

TEST(PrintPlan, Table) {
  struct Case {
    const char* plan;
    const char* pages;  // nullptr: refused
  } cases[] = {
      {"1", "1"},
      {"1-4", "1,2,3,4"},
      {"1,2+*,3-4", "1,2+*,3,4"},
      {"1,b595.28x841.89,2", "1,b595.28x841.89,2"},
      {"b800x600*,b800x600", "b800x600*,b800x600"},
      {"3+++", "3+++"},
      {"", nullptr},
      {",", nullptr},
      {"1,", nullptr},
      {",1", nullptr},
      {"0", nullptr},
      {"01", nullptr},
      {"-1", nullptr},
      {"1-", nullptr},
      {"4-2", nullptr},
      {"1-3+", nullptr},       // a run has no ink
      {"+", nullptr},
      {"1+x", nullptr},
      {"1 ", nullptr},
      {"b0x10", nullptr},
      {"b10x", nullptr},
      {"b10", nullptr},
      {"b1e3x10", nullptr},
      {"b10x20000", nullptr},  // larger than any PDF page
      {"b10,5x20", nullptr},   // a decimal comma is no number here
      {"b.5x20", nullptr},
      {"b5.x20", nullptr},
      {"b5..5x20", nullptr},
      {"1000001", nullptr},
      {"1-100001", nullptr},   // more pages than a print takes
  };
  for (const Case& c : cases) {
    auto pages = parsePrintPlan(c.plan);
    if (!c.pages) {
      EXPECT_FALSE(pages) << c.plan;
      continue;
    }
    ASSERT_TRUE(pages) << c.plan;
    EXPECT_EQ(shown(*pages), c.pages) << c.plan;
  }
}

TEST(PrintPlan, SheetPagesAreTheLayers) {
  auto pages = parsePrintPlan("1+,2-3,b10x10*+,4");
  ASSERT_TRUE(pages);
  EXPECT_EQ(sheetPages(*pages), 3u);
}
