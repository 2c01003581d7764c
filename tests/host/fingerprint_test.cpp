// The fingerprint of a PDF (SHA-256, the /ID of its trailer, the two
// windows it is read from) and the head of a notes file it is found in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fingerprint.h"
#include "moved.h"

namespace fs = std::filesystem;

namespace {

// The million-byte input is exactly 15625 blocks of 64 bytes, so its padding and length need a
// block of their own; the empty input is padding alone.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The message gives the length, not the input, which would print a million letters on failure.
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.in), c.hex) << c.in.size() << " bytes";
}

TEST(PdfFileId, FirstStringOfTheLastWellFormedIdArray) {
  using std::string_literals::operator""s;
  struct Case {
    std::string window;
    // No value means that no usable id was found: an empty string, one never closed, an overlong
    // one, or an /ID that is not an array of strings.
    std::optional<std::string> id;
  } cases[] = {
      {"trailer\n<< /Size 3 /ID [<0A1B2C><FFEE>] >>\nstartxref", "0a1b2c"},
      {"<</ID[\n<0a 1b\r\n2c>\n<ff>]>>", "0a1b2c"},
      {"/ID [<ABC><00>]", "abc0"},  // an odd last digit is followed by 0
      {"/ID % the file's own\n [<01><02>]", "01"},
      {"/ID [(a\\(b\\)c) (x)]", "6128622963"},
      {"/ID [(a(b)c)(x)]", "6128622963"},
      {"/ID [(\\101\\0\\n\\\\)(x)]", "41000a5c"},
      {"/ID [(ab\\\ncd)(x)]", "61626364"},  // a line continued
      {"/ID [(a\r\nb)(x)]", "610a62"},     // any end of line reads as a line feed
      {"/ID [(\\q)(x)]", "71"},            // an unknown escape stands for its character
      {"1 0 obj\n<< /Type /XRef /Size 5 /ID [<11><22>] /W [1 2 1] >>\nstream\n", "11"},
      // An incremental update appends a trailer: the last one counts, unless
      // it is cut off or malformed.
      {"/ID [<01><02>] ... /ID [<03><04>]", "03"},
      {"/ID [<01><02>] ... /ID [<0z>]", "01"},
      {"/ID [<01><02>] ... /ID [<03", "01"},
      {"no identifier here", std::nullopt},
      {"/IDTree [<01>]", std::nullopt},
      {"/ID [<>]", std::nullopt},
      {"/ID [()]", std::nullopt},
      {"/ID [<< /A 1 >>]", std::nullopt},
      {"/ID <0102>", std::nullopt},
      {"/ID [(never closed", std::nullopt},
      {"/ID [<" + std::string(600, 'a') + ">]", std::nullopt},
      {"/ID [<00ff>]\0\0"s, "00ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdfFileId(c.window), c.id) << c.window.substr(0, 60);
}

TEST(Fingerprint, WindowsAndTheirId) {
  // A small file is both windows.
  Fingerprint small = fingerprintOf(5, "%PDF-", "%PDF-");
  // With five bytes both windows hold the same text, and the hash runs over one after the other,
  // so over ten bytes. The last field, the whole-file hash, stays unset because only the windows
  // are passed in.
  EXPECT_EQ(small, (Fingerprint{5, sha256Hex("%PDF-%PDF-"), std::nullopt, std::nullopt}));
  // The trailer at the end wins over one near the start (a linearised file).
  EXPECT_EQ(fingerprintOf(9, "/ID [<01>]", "x").id, "01");
  EXPECT_EQ(fingerprintOf(9, "/ID [<01>]", "/ID [<02>]").id, "02");
}

// The folder carries the process id, so test processes running side by side do not share it. Tests
// within one process reuse the name, which is why SetUp empties it first.
class FingerprintFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zv-fp-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string put(const std::string& name, const std::string& bytes) {
    std::string p = (dir / name).string();
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before a caller reads the file or sets its time.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir;
};

// Repeatable bytes from a to z only: 7919 % 26 is 15, so the text starts a, p, e and repeats every
// 26 bytes. With no slash in it, it can never contain an /ID by accident.
std::string filler(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char('a' + (i * 7919 % 26));
  return s;
}

TEST_F(FingerprintFile, WindowsIdAndTheWholeFile) {
  const size_t W = kFingerprintWindow;
  const std::string id = "/ID [<cafe><babe>]";
  // The sizes sit around the window limits: below 2 * W the two windows overlap, at 2 * W they
  // just meet, and at 2 * W + 1 one byte lies in neither.
  for (size_t size : {size_t(0), size_t(40), W - 1, W, W + 1, 2 * W, 2 * W + 1, 5 * W, size_t(3 << 20) + 7}) {
    std::string bytes = filler(size);
    // The 18 bytes of the id overwrite the end of the file, so the size stays as asked and the
    // last window sees them. The empty file is too short and gets none.
    if (size >= id.size()) bytes.replace(size - id.size(), id.size(), id);
    size_t n = std::min(size, W);
    auto fp = fingerprintOfFile(put("a.pdf", bytes));
    ASSERT_TRUE(fp) << size;
    EXPECT_EQ(fp->size, size);
    // A file shorter than a window is hashed twice over, since both pieces are then the whole
    // file; at size 0 this is the hash of nothing.
    EXPECT_EQ(fp->hash, sha256Hex(bytes.substr(0, n) + bytes.substr(size - n))) << size;
    EXPECT_EQ(fp->whole, sha256Hex(bytes)) << size;
    EXPECT_EQ(fp->id, size >= id.size() ? std::optional<std::string>("cafe") : std::nullopt) << size;
  }
  // A change between the windows: the windows and the /ID are the same,
  // the whole file is not.
  std::string middle = filler(3 * W);
  // In a file of 3 * W bytes the windows cover the first and the last W, so an id at W + 100 is in
  // neither and must not be found.
  middle.replace(W + 100, id.size(), id);
  auto a = fingerprintOfFile(put("b.pdf", middle));
  // Flipping one bit keeps the size, and this position too lies between the windows, so only the
  // whole-file hash can tell the copies apart.
  middle[W + 5000] ^= 1;
  auto b = fingerprintOfFile(put("c.pdf", middle));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, std::nullopt);
  EXPECT_EQ(a->hash, b->hash);
  EXPECT_NE(a->whole, b->whole);
  EXPECT_FALSE(sameFile(*a, *b));
  EXPECT_FALSE(fingerprintOfFile((dir / "none.pdf").string()));
  EXPECT_FALSE(fingerprintOfFile(dir.string()));
}

TEST_F(FingerprintFile, KeptWhileSizeAndTimeStay) {
  std::string bytes = filler(4 * kFingerprintWindow);
  std::string p = put("k.pdf", bytes);
  // The time is set a minute back because a file written just now would not be kept, as the last
  // part of this test shows.
  auto t = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  fs::last_write_time(p, t);
  auto first = fingerprintOfFile(p);
  ASSERT_TRUE(first);
  // Rewritten in place with the same size and the same modification time:
  // the kept fingerprint answers (the file is not read again).
  bytes[2 * kFingerprintWindow] ^= 1;
  // Writing moves the modification time to the present, so the next line must put the old one
  // back. The changed byte lies outside both windows: only the whole hash would give a fresh read
  // away.
  put("k.pdf", bytes);
  fs::last_write_time(p, t);
  EXPECT_EQ(fingerprintOfFile(p), first);
  // Another modification time: read again.
  fs::last_write_time(p, t + std::chrono::seconds(5));
  auto again = fingerprintOfFile(p);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->whole, sha256Hex(bytes));
  // A file written just now is not kept: where times are told to the
  // second, another file put there within it would look the same.
  std::string q = put("q.pdf", bytes);
  // The file's own time is read back so that it can be restored after the rewrite; size and time
  // then match the first call exactly.
  auto now = fs::last_write_time(q);
  ASSERT_TRUE(fingerprintOfFile(q));
  bytes[3 * kFingerprintWindow] ^= 1;
  put("q.pdf", bytes);
  fs::last_write_time(q, now);
  EXPECT_EQ(fingerprintOfFile(q)->whole, sha256Hex(bytes));
}

// Where the stored notes have a whole-file hash, it must match along with the size. Without one,
// size, window hash and id must all be equal, and a missing id does not match a present one.
TEST(Fingerprint, SameFileByTheWholeHashOrAsEarlierNotesRecordIt) {
  const std::string w1(64, '1'), w2(64, '2'), h1(64, 'a'), h2(64, 'b');
  const Fingerprint now{10, h1, "00ff", w1};
  struct Case {
    const char* what;
    Fingerprint stored;
    bool same;
  } cases[] = {
      {"the same file", now, true},
      {"another file with the same windows and /ID", {10, h1, "00ff", w2}, false},
      {"same whole hash, other size", {11, h1, "00ff", w1}, false},
      {"earlier notes: size, windows and /ID alike", {10, h1, "00ff", std::nullopt}, true},
      {"earlier notes: other windows", {10, h2, "00ff", std::nullopt}, false},
      {"earlier notes: other /ID", {10, h1, "00fe", std::nullopt}, false},
      {"earlier notes: no /ID where the file has one", {10, h1, std::nullopt, std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameFile(c.stored, now), c.same) << c.what;
}

TEST(FingerprintJSON, StoredFormReadBackOnlyWhenWellFormed) {
  const std::string h(64, 'a');
  Fingerprint fp{123, h, "00ff", std::string(64, 'c')};
  EXPECT_EQ(fingerprintFrom(fingerprintJSON(fp)), fp);
  // Values that are not set are left out rather than written as null, though reading accepts null
  // for both id and sha256.
  EXPECT_EQ(fingerprintJSON(Fingerprint{1, h, std::nullopt, std::nullopt}).dump(), "{\"hash\":\"" + h + "\",\"size\":1}");
  using J = nlohmann::json;
  // To be accepted, size must be a whole number from 0 up, hash and sha256 64 lower-case hex
  // digits, and id a non-empty string of hex pairs; one bad field rejects the whole fingerprint.
  struct Case {
    J j;
    bool ok;
  } cases[] = {
      {J{{"size", 0}, {"hash", h}}, true},
      {J{{"size", 0}, {"hash", h}, {"id", nullptr}}, true},
      {J{{"size", -1}, {"hash", h}}, false},
      {J{{"size", 1.5}, {"hash", h}}, false},
      {J{{"size", "1"}, {"hash", h}}, false},
      {J{{"hash", h}}, false},
      {J{{"size", 1}, {"hash", std::string(63, 'a')}}, false},
      {J{{"size", 1}, {"hash", std::string(64, 'A')}}, false},
      {J{{"size", 1}, {"hash", h}, {"id", "abc"}}, false},
      {J{{"size", 1}, {"hash", h}, {"id", ""}}, false},
      {J{{"size", 1}, {"hash", h}, {"id", 7}}, false},
      {J{{"size", 1}, {"hash", h}, {"sha256", h}}, true},
      {J{{"size", 1}, {"hash", h}, {"sha256", nullptr}}, true},
      {J{{"size", 1}, {"hash", h}, {"sha256", std::string(64, 'G')}}, false},
      {J{{"size", 1}, {"hash", h}, {"sha256", 5}}, false},
      {J::array({1, h}), false},
      {J(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(fingerprintFrom(c.j).has_value(), c.ok) << c.j.dump();
}

// The head ends where "ann" begins: a fingerprint after it is not seen, and text broken off inside
// it does no harm. Only fields of the outermost object count, and other fields are skipped however
// deeply they nest.
TEST_F(FingerprintFile, NotesHeadIsReadUpToTheItems) {
  const std::string fp = "{\"size\":4,\"hash\":\"" + std::string(64, 'b') + "\"}";
  struct Case {
    const char* what;
    std::string text;
    // No value stands for a null path as well as for text that yields no head at all.
    std::optional<std::string> path;
    bool hasFp;
  } cases[] = {
      {"as the page writes it", R"({"v":1,"name":"a","path":"/d/a.pdf","rot":0,"order":null,"blanks":{},"fp":)" + fp + R"(,"ann":{"p1":[]}})", "/d/a.pdf", true},
      {"items cut off after the head", R"({"path":"/d/a.pdf","fp":)" + fp + R"(,"ann":{"p1":[[[[)", "/d/a.pdf", true},
      {"the fingerprint after the items", R"({"path":"/d/a.pdf","ann":{},"fp":)" + fp + "}", "/d/a.pdf", false},
      {"nested values deep in a field before", R"({"junk":)" + std::string(5000, '[') + std::string(5000, ']') + R"(,"fp":)" + fp + R"(,"path":"/p.pdf"})", "/p.pdf", true},
      {"a fingerprint inside another field", R"({"x":{"fp":)" + fp + R"(},"path":"/p.pdf"})", "/p.pdf", false},
      {"a board", R"({"v":1,"path":null,"ann":{}})", std::nullopt, false},
      {"not an object", "[1,2]", std::nullopt, false},
      {"not JSON", "\xff\xfe{", std::nullopt, false},
  };
  for (const auto& c : cases) {
    NotesHead head = readNotesHead(put("n.json", c.text));
    EXPECT_EQ(head.path, c.path) << c.what;
    EXPECT_EQ(head.fp.has_value(), c.hasFp) << c.what;
  }
}

}  // namespace
