#include <gtest/gtest.h>

#include "json.h"

TEST(JsonText, SortsKeysAndEscapesForEmbedding) {
  nlohmann::json v = {{"path", "C:\\a & b <c>.pdf"}, {"name", "\xE2\x80\xA8\xE2\x80\xA9\"\n"}, {"size", 3}};
  EXPECT_EQ(jsonText(v),
            "{\"name\":\"\\u2028\\u2029\\\"\\n\",\"path\":\"C:\\\\a \\u0026 b \\u003cc\\u003e.pdf\",\"size\":3}");
  EXPECT_EQ(jsonText(nlohmann::json::object()), "{}");
  // Turkish letters stay as UTF-8; broken UTF-8 is replaced, never thrown.
  EXPECT_EQ(jsonText("çizimli"), "\"çizimli\"");
  EXPECT_EQ(jsonText("a\xFF"), "\"a\xEF\xBF\xBD\"");
}

// White space goes only outside strings. 1.50 keeps its last zero and 2E-3 its capital letter,
// which reading them as numbers would lose.
TEST(CompactJSON, KeepsTokensAsStored) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{ \"v\" : 2 }", "{\"v\":2}"},
      {"{\"b\":1,\"a\":2}", "{\"b\":1,\"a\":2}"},
      {" [ 1.50 , -0 , 1e+02 , 2E-3 , 0.0 ] \n", "[1.50,-0,1e+02,2E-3,0.0]"},
      {"\"<a&b>\"", "\"\\u003ca\\u0026b\\u003e\""},
      {"\"\xE2\x80\xA8|\xE2\x80\xA9\"", "\"\\u2028|\\u2029\""},
      {"\"\\u00e7\\n\\\"\\/ ç\"", "\"\\u00e7\\n\\\"\\/ ç\""},
      {"{\"a b\" :[true,false,null,{}, []]}", "{\"a b\":[true,false,null,{},[]]}"},
      {"\t\r\n 7 ", "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compactJSON(c.in), std::optional<std::string>(c.out)) << c.in;
    EXPECT_TRUE(validJSON(c.in)) << c.in;
  }
}

TEST(CompactJSON, RejectsInvalidText) {
  const char* bad[] = {
      "",       " ",        "{",         "{\"a\":}", "{\"a\" 1}", "[1,]",     "[1 2]",    "01",     "1.",
      "-",      ".5",       "1e",        "tru",      "nul",      "{} {}",    "\"a",      "\"\x01\"", "\"\\x\"",
      "\"\\u12\"", "\"\xFF\"", "\"\xC0\xAF\"", "{1:2}",   "[}",       "\xEF\xBB\xBF{}",  "'a'", "{\"a\":1,}",
  };
  for (const char* b : bad) {
    EXPECT_FALSE(compactJSON(b).has_value()) << b;
    EXPECT_FALSE(validJSON(b)) << b;
  }
  // A file cut short by zeros after a crash is no JSON, whatever comes
  // before them.
  const std::string zeros[] = {
      std::string("{}\0", 3), std::string("{\"v\":1} \0\0\0", 11), std::string("\"a\0\"", 4),
  };
  for (const std::string& b : zeros) {
    EXPECT_FALSE(compactJSON(b).has_value()) << b;
    EXPECT_FALSE(validJSON(b)) << b;
    EXPECT_FALSE(jsonDepth(b).has_value()) << b;
  }
}

// The grammar is JSON's, as nlohmann reads it, except where nlohmann
// refuses valid text it cannot hold as a value: a notes file with a lone
// surrogate escape (JSON.stringify writes one for such a text) or a huge
// number must not read as damaged.
TEST(CompactJSON, AgreesWithNlohmannOnTheGrammar) {
  const std::string cases[] = {
      "{}", "[]", "0", "-0.5e+3", "\"\\u00e7\"", "{\"a\":[1,{\"b\":null}]}", "[1,]", "01", "\"\xC0\xAF\"",
      "{\"a\" 1}", "\"\xF0\x9F\x98\x80\"", "\"\xED\xA0\x80\"", "[true,false,null]", " [ 1 , 2 ] ", "1 2",
  };
  for (const std::string& c : cases) EXPECT_EQ(validJSON(c), nlohmann::json::accept(c)) << c;
  for (const std::string c : {"\"\\ud800\"", "[1e400]"}) {
    EXPECT_TRUE(validJSON(c)) << c;
    EXPECT_FALSE(nlohmann::json::accept(c)) << c;
  }
}

// One call per level would overflow the stack at a million levels. The text has no white space, so
// all 2000000 characters must come back.
TEST(CompactJSON, DeepNestingDoesNotExhaustTheStack) {
  const size_t depth = 1000000;
  std::string deep = std::string(depth, '[') + std::string(depth, ']');
  auto out = compactJSON(deep);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->size(), deep.size());
  EXPECT_FALSE(compactJSON(std::string(depth, '[')).has_value());
}

// The result is the deepest level reached, not the number of containers. In the third case object,
// array, object and array give 4, while "c" reaches only 2. Unclosed or empty text has no depth.
TEST(JsonDepth, CountsNestedContainers) {
  struct Case {
    std::string in;
    std::optional<size_t> depth;
  } cases[] = {
      {"7", 0},
      {"{}", 1},
      {"{\"a\":[1,{\"b\":[]}],\"c\":{}}", 4},
      {"[[],[[]],[]]", 3},
      {std::string(100000, '[') + std::string(100000, ']'), 100000},
      {"[[]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonDepth(c.in), c.depth) << c.in.substr(0, 40);
}
