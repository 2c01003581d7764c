/*
 * Checks how an HTTP request for a file is turned into a plan: a status, headers and the pieces of
 * the body. Range parsing and date handling are tested alone first, then planContent is run with
 * preconditions, single ranges, If-Range and several ranges. The plan needs only sizes, times and
 * header texts, so no file or server is involved.
 */
#include <gtest/gtest.h>

#include "ranges.h"

namespace {

// Turns a result into one short string so that the tables can compare it directly: each range is
// start+length, and "416" stands for a set that cannot be satisfied.
std::string show(const RangeSet& rs) {
  if (rs.kind == RangeSet::whole) return "whole";
  if (rs.kind == RangeSet::unsatisfiable) return "416";
  std::string s;
  for (const auto& r : rs.ranges) {
    if (!s.empty()) s += ',';
    s += std::to_string(r.start) + "+" + std::to_string(r.length);
  }
  return s;
}

// The name must match in letter case as well. An absent header gives "", which is how the tests
// assert that one was not sent.
std::string header(const Plan& p, const std::string& name) {
  for (const auto& [n, v] : p.headers)
    if (n == name) return v;
  return "";
}

constexpr int64_t T = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// The other conditions are left as Conditions starts them, so a test sets only what it is about.
Conditions get() {
  Conditions c;
  c.method = "GET";
  return c;
}

}  // namespace

// Ends are inclusive and cut to the file: "990-2000" of 1000 bytes is 990 to 999, so 990+10. A
// leading minus counts from the end, so "-100" starts at 900, and "-5000" becomes the whole file
// as 0+1000. That is still a range, unlike "whole", which means the header is ignored.
TEST(ParseRange, Table) {
  struct Case {
    const char* header;
    uint64_t size;
    const char* expect;
  } cases[] = {
      {"bytes=0-99", 1000, "0+100"},
      {"bytes=0-131071", 1 << 20, "0+131072"},
      {"bytes=-100", 1000, "900+100"},
      {"bytes=-5000", 1000, "0+1000"},
      {"bytes=900-", 1000, "900+100"},
      {"bytes=990-2000", 1000, "990+10"},
      {"bytes=0-0,-1", 1000, "0+1,999+1"},
      {"bytes= 0-1 , ,5-6", 1000, "0+2,5+2"},
      {"Bytes=0-1", 1000, "0+2"},
      {"bytes=0-99,1000-1100", 1000, "0+100"},  // the unsatisfiable piece is dropped
      {"bytes=1000-", 1000, "416"},
      {"bytes=-0", 1000, "416"},
      {"bytes=0-", 0, "416"},
      // Not a valid byte-range set: the header is ignored.
      {"garbage", 1000, "whole"},
      {"bytes=", 1000, "whole"},
      {"bytes=abc", 1000, "whole"},
      {"bytes=5-1", 1000, "whole"},
      {"bytes=1-2-3", 1000, "whole"},
      {"bytes=+1-2", 1000, "whole"},
      {"items=0-1", 1000, "whole"},
      {"bytes=99999999999999999999-", 1000, "whole"},
      // Overlapping pieces that add up to more than the file: send it whole.
      {"bytes=0-999,0-999", 1000, "whole"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(parseRange(c.header, c.size)), c.expect) << c.header;

  std::string many = "bytes=0-0";
  // Gives 65 one-byte ranges that do not overlap and add up to 65 of 1000 bytes. Each is valid, so
  // it is their number alone that leads to the whole file.
  for (int i = 1; i <= 64; i++) {
    std::string n = std::to_string(i);
    many += ',';
    many += n + "-" + n;
  }
  EXPECT_EQ(show(parseRange(many, 1000)), "whole");
}

TEST(HttpDate, ThreeFormsAndFormatting) {
  EXPECT_EQ(formatHttpDate(T), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), T);
  // The two-digit year 94 must be read as 1994. The form on the next line pads the day with a
  // second space.
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), T);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), T);
  EXPECT_EQ(parseHttpDate(formatHttpDate(1766400000)), 1766400000);
  // After the first two, each text spoils a valid date in one place: an unknown month, no zone,
  // something after the zone, day 32.
  for (const char* bad : {"", "yesterday", "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37",
                          "Sun, 06 Nov 1994 08:49:37 GMT x", "Sun, 32 Nov 1994 08:49:37 GMT"})
    EXPECT_FALSE(parseHttpDate(bad).has_value()) << bad;
}

TEST(PlanContent, Preconditions) {
  // planContent is given a time but no tag, so a tag can never match: in ifMatch it leads to 412,
  // in ifNoneMatch to a normal 200. A filled ifNoneMatch also switches off the date check, which
  // would have given 304 in the "INM wins" row.
  struct Case {
    const char* name;
    std::string method, ifMatch, ifNoneMatch, ifModifiedSince, ifUnmodifiedSince;
    // A file without a known time cannot be judged unmodified, so that row expects 200.
    std::optional<int64_t> mtime;
    unsigned status;
  } cases[] = {
      {"plain", "GET", "", "", "", "", T, 200},
      {"not modified", "GET", "", "", formatHttpDate(T), "", T, 304},
      {"not modified, later date", "HEAD", "", "", formatHttpDate(T + 60), "", T, 304},
      {"modified since", "GET", "", "", formatHttpDate(T - 1), "", T, 200},
      {"IMS only for GET/HEAD", "POST", "", "", formatHttpDate(T), "", T, 200},
      {"IMS unreadable", "GET", "", "", "soon", "", T, 200},
      {"IMS without mtime", "GET", "", "", formatHttpDate(T), "", std::nullopt, 200},
      {"INM star", "GET", "", "*", "", "", T, 304},
      {"INM star, POST", "POST", "", "*", "", "", T, 412},
      {"INM tag never matches", "GET", "", "\"abc\"", "", "", T, 200},
      {"INM wins over IMS", "GET", "", "\"abc\"", formatHttpDate(T), "", T, 200},
      {"IM tag fails", "GET", "\"x\"", "", "", "", T, 412},
      {"IM star", "GET", "*", "", "", "", T, 200},
      {"IUS earlier", "GET", "", "", "", formatHttpDate(T - 1), T, 412},
      {"IUS same", "GET", "", "", "", formatHttpDate(T), T, 200},
  };
  for (const Case& c : cases) {
    Conditions k;
    k.method = c.method;
    k.ifMatch = c.ifMatch;
    k.ifNoneMatch = c.ifNoneMatch;
    k.ifModifiedSince = c.ifModifiedSince;
    k.ifUnmodifiedSince = c.ifUnmodifiedSince;
    Plan p = planContent(k, 1000, c.mtime, "application/pdf", "B");
    EXPECT_EQ(p.status, c.status) << c.name;
    // A 304 tells the client to use the copy it has, so it must carry neither a body nor a type
    // for one.
    if (c.status == 304) {
      EXPECT_FALSE(p.hasBody) << c.name;
      EXPECT_EQ(header(p, "Content-Type"), "") << c.name;
    }
  }
}

TEST(PlanContent, WholeAndSingleRange) {
  Conditions c = get();
  Plan whole = planContent(c, 1000, T, "application/pdf", "B");
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(header(whole, "Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(header(whole, "Accept-Ranges"), "bytes");
  EXPECT_EQ(whole.length(), 1000u);

  // The range is still empty here. The lines below reuse the same conditions and change only the
  // range.
  EXPECT_EQ(header(planContent(c, 10, std::nullopt, "text/html", "B"), "Last-Modified"), "");

  c.range = "bytes=0-131071";
  // 1 << 20 is 1048576, the total named after the slash. Bytes 0 to 131071 inclusive are 131072
  // bytes.
  Plan one = planContent(c, 1 << 20, T, "application/pdf", "B");
  EXPECT_EQ(one.status, 206u);
  EXPECT_EQ(header(one, "Content-Range"), "bytes 0-131071/1048576");
  EXPECT_EQ(header(one, "Content-Type"), "application/pdf");
  ASSERT_EQ(one.body.size(), 1u);
  EXPECT_EQ(one.body[0].offset, 0u);
  EXPECT_EQ(one.length(), 131072u);

  c.range = "bytes=2000-";
  Plan none = planContent(c, 1000, T, "application/pdf", "B");
  EXPECT_EQ(none.status, 416u);
  // With no range to report, the star takes its place and the size tells the client what it could
  // ask for.
  EXPECT_EQ(header(none, "Content-Range"), "bytes */1000");
}

// The range is honoured only if the date equals the file's time exactly. One second earlier, a tag
// or unreadable text gives 200 with the whole file, so a client never joins parts of two versions.
TEST(PlanContent, IfRange) {
  struct Case {
    std::string ifRange;
    unsigned status;
  } cases[] = {
      {formatHttpDate(T), 206},
      {formatHttpDate(T - 1), 200},
      {"\"etag\"", 200},
      {"W/\"etag\"", 200},
      {"nonsense", 200},
  };
  for (const Case& k : cases) {
    Conditions c = get();
    c.range = "bytes=0-9";
    c.ifRange = k.ifRange;
    EXPECT_EQ(planContent(c, 1000, T, "application/pdf", "B").status, k.status) << k.ifRange;
  }
}

TEST(PlanContent, MultipartLayout) {
  Conditions c = get();
  c.range = "bytes=0-1,10-12";
  Plan p = planContent(c, 100, T, "application/pdf", "XYZ");
  EXPECT_EQ(p.status, 206u);
  EXPECT_EQ(header(p, "Content-Type"), "multipart/byteranges; boundary=XYZ");
  EXPECT_EQ(header(p, "Content-Range"), "");
  // Render the body with the content being the byte offsets as letters.
  std::string body;
  // A piece is its text followed by length bytes of the file from its offset, and either may be
  // empty. Offsets stand in as letters, so bytes 10 to 12 show up as "klm" and a wrong offset is
  // visible in the result.
  for (const Piece& piece : p.body) {
    body += piece.text;
    for (uint64_t i = 0; i < piece.length; i++) body += char('a' + (piece.offset + i) % 26);
  }
  EXPECT_EQ(body,
            "--XYZ\r\nContent-Type: application/pdf\r\nContent-Range: bytes 0-1/100\r\n\r\nab"
            "\r\n--XYZ\r\nContent-Type: application/pdf\r\nContent-Range: bytes 10-12/100\r\n\r\nklm"
            "\r\n--XYZ--\r\n");
  // The planned length must count the part headers and the closing boundary too, not just the five
  // bytes of content.
  EXPECT_EQ(p.length(), body.size());
}
