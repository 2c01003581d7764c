#include <gtest/gtest.h>

#include "url.h"

TEST(PercentDecode, Table) {
  struct Case {
    const char* in;
    bool plus;
    std::optional<std::string> out;
  } cases[] = {
      {"a%20b", false, "a b"},
      {"%C3%A7izimli", false, "çizimli"},
      {"%2e%2E%2f", false, "../"},
      {"a+b", true, "a b"},
      {"a+b", false, "a+b"},
      {"%00", false, std::string(1, '\0')},
      {"%", false, std::nullopt},
      {"%4", false, std::nullopt},
      {"%zz", false, std::nullopt},
      {"ab%g1", false, std::nullopt},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percentDecode(c.in, c.plus), c.out) << c.in;
}

TEST(Query, FirstValueCountsAndMalformedPairsAreDropped) {
  // The first name pair holds %zz and is dropped, so name=ok supplies the value.
  Query q("a=1&a=2&flag&k=x%2By+z&&=v&name=%zz&name=ok&path=C%3A%5Cx.pdf");
  EXPECT_EQ(q.get("a"), "1");
  EXPECT_EQ(q.get("flag"), "");
  EXPECT_EQ(q.get("missing"), "");
  EXPECT_EQ(q.get("k"), "x+y z");
  EXPECT_EQ(q.get("name"), "ok");
  EXPECT_EQ(q.get("path"), "C:\\x.pdf");
  EXPECT_EQ(Query("").get("a"), "");
}

TEST(Query, MalformedValuesAreTold) {
  Query q("rev=%zz&id=a&name=%&ok=1");
  EXPECT_TRUE(q.malformed("rev"));
  EXPECT_TRUE(q.malformed("name"));
  EXPECT_FALSE(q.malformed("id"));
  EXPECT_FALSE(q.malformed("missing"));
  EXPECT_EQ(q.find("rev"), nullptr);
}
