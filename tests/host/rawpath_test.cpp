#include <gtest/gtest.h>

#include "rawpath.h"
#include "url.h"

// The page's form of a path: stray bytes as U+10FE80..U+10FEFF, valid
// UTF-8 unchanged, and back to the very bytes.
TEST(RawPath, Table) {
  struct Case {
    std::string bytes, page;
  } cases[] = {
      {"/home/ö/Ders 5.pdf", "/home/ö/Ders 5.pdf"},
      {"Ders\xfd\xf0.pdf", "Ders\xf4\x8f\xbb\xbd\xf4\x8f\xbb\xb0.pdf"},
      {"\x80", "\xf4\x8f\xba\x80"},
      {"\xff", "\xf4\x8f\xbb\xbf"},
      // A cut sequence, an overlong form and a surrogate are no UTF-8.
      {"a\xc3", "a\xf4\x8f\xbb\x83"},
      {"\xc0\xaf", "\xf4\x8f\xbb\x80\xf4\x8f\xba\xaf"},
      {"\xed\xa0\x80", "\xf4\x8f\xbb\xad\xf4\x8f\xba\xa0\xf4\x8f\xba\x80"},
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // U+10FFFF, valid
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathForPage(c.bytes), c.page) << c.bytes;
    EXPECT_EQ(pathFromPage(c.page), c.bytes) << c.bytes;
  }
}

TEST(RawPath, QueryValuesComeBackAsBytes) {
  // encodeURIComponent of "Ders\u{10FEFD}.pdf" as the page sends it.
  Query q("path=Ders%F4%8F%BB%BD.pdf&name=%C3%A7");
  EXPECT_EQ(q.get("path"), "Ders\xfd.pdf");
  EXPECT_EQ(q.get("name"), "ç");
}
