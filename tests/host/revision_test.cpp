// The tag of a notes file's bytes: the same however the bytes arrive, and
// another for other bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "revision.h"

namespace {

std::string tagInPieces(const std::string& bytes, size_t piece) {
  ContentTag t;
  for (size_t off = 0; off < bytes.size(); off += piece) t.add(bytes.data() + off, std::min(piece, bytes.size() - off));
  return t.text();
}

TEST(ContentTag, SameBytesSameTagHoweverCut) {
  std::string bytes;
  for (int i = 0; i < 1000; i++) bytes += char(i * 37 + 11);
  const std::string whole = tagOf(bytes);
  for (size_t piece : {1, 3, 7, 8, 9, 64, 999, 1000, 5000}) EXPECT_EQ(tagInPieces(bytes, piece), whole) << piece;
  EXPECT_EQ(whole.size(), 16u);
}

TEST(ContentTag, OtherBytesOtherTag) {
  // Every prefix, every one-byte change, and runs of zero bytes of every
  // length (the carried word must not hide its length).
  std::string base = "{\"v\":1,\"ann\":{\"p1\":[{\"t\":\"s\"}]}}";
  std::set<std::string> seen;
  for (size_t n = 0; n <= base.size(); n++) EXPECT_TRUE(seen.insert(tagOf(base.substr(0, n))).second) << n;
  for (size_t i = 0; i < base.size(); i++) {
    std::string c = base;
    c[i] ^= 1;
    EXPECT_TRUE(seen.insert(tagOf(c)).second) << i;
  }
  for (size_t n = 1; n <= 24; n++) EXPECT_TRUE(seen.insert(tagOf(std::string(n, '\0'))).second) << n;
}

}  // namespace
