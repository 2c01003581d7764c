/*
 * Exercises writeAtomic against real files: a callback hands over the body in pieces, then the
 * test reads the target back and looks at what else is left in the folder. Each test starts with
 * an empty folder of its own, so entry counts and checks for leftovers are exact. The concurrency
 * tests run writers on threads and judge only the final contents, since the order of finishing is
 * not fixed. The last two suites use the same folder fixture for opening files and for describing
 * them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "atomic.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

// Used under the aliases WriteAtomic, InFileOpen and FileInfo, which only give the suites their
// names. TearDown also runs when an ASSERT has ended the test body early, so a failing test leaves
// no folder behind.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed is 0 unless the tests are shuffled, so the name can repeat from one run to the
    // next. That is why leftovers are removed before the folder is made.
    dir = fs::temp_directory_path() / ("zv-host-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& rel) const { return (dir / rel).string(); }

  fs::path dir;
};

// Binary mode keeps "\r\n" and zero bytes as they are. A file that cannot be opened also gives "".
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed before put returns and the next line can
// rely on the bytes. The parent folder must exist already.
void put(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A body handed over in pieces of at most `piece` bytes.
BodySource bodyOf(std::string text, size_t piece = 7) {
  // Variables captured by copy are const inside the lambda, so the read position lives behind a
  // pointer. Copies of the source share it and go on from the same place.
  auto pos = std::make_shared<size_t>(0);
  return [text = std::move(text), pos, piece](char* buf, size_t cap) {
    // "annotated" with the default piece of 7 comes as 7 bytes, then 2, then 0. The empty chunk
    // without an error is the end of the body.
    size_t n = std::min({cap, piece, text.size() - *pos});
    std::copy_n(text.data() + *pos, n, buf);
    *pos += n;
    return Chunk{n, std::nullopt};
  };
}

}  // namespace

using WriteAtomic = TempDir;

TEST_F(WriteAtomic, CreatesFoldersAndStoresTheBodyExactly) {
  // The zero byte is added as a char because a string literal would be cut at it. The 18 bytes
  // arrive as 7, 7 and 4, so the joins between pieces are tested too.
  std::string body = std::string("{ \"v\" : 1 }\r\n") + '\0' + "tail";
  std::string target = path("a/b/c/notes.json");
  ASSERT_EQ(writeAtomic(target, bodyOf(body)), std::nullopt);
  EXPECT_EQ(slurp(target), body);
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  // a/b is one of the folders made on the way to the target, and its expected mode is 0755. The
  // mask leaves set-id and sticky bits out of the comparison.
  EXPECT_EQ(fs::status(path("a/b")).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);

  // Replacing, and an empty body.
  ASSERT_EQ(writeAtomic(target, bodyOf("")), std::nullopt);
  EXPECT_EQ(slurp(target), "");
}

TEST_F(WriteAtomic, FailedCopyLeavesTargetAndNoTemporaryFile) {
  std::string target = path("x.pdf");
  put(target, "old");
  int calls = 0;
  // The first call delivers one byte and the second reports an error, so the failure comes once
  // copying has begun. A target opened for writing directly would already have lost "old" by then.
  BodySource broken = [&](char* buf, size_t) {
    if (calls++ == 0) {
      buf[0] = 'n';
      return Chunk{1, std::nullopt};
    }
    return Chunk{0, std::string("connection lost")};
  };
  auto f = writeAtomic(target, broken);
  ASSERT_TRUE(f.has_value());
  EXPECT_NE(f->find("connection lost"), std::string::npos) << *f;
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST_F(WriteAtomic, FolderThatIsAFileFails) {
  // A regular file stands where the target's folder would have to be, so that folder can be
  // neither used nor created.
  put(path("file"), "x");
  auto f = writeAtomic(path("file/x.pdf"), bodyOf("body"));
  ASSERT_TRUE(f.has_value());
  EXPECT_NE(f->find("file"), std::string::npos) << *f;
  // A zero byte would cut the name short at the system call.
  EXPECT_TRUE(writeAtomic(path("bad") + std::string(1, '\0') + ".pdf", bodyOf("x")).has_value());
  // Cut at the zero byte, the path would end in "bad", so this is the file a shortened name would
  // have created.
  EXPECT_FALSE(fs::exists(path("bad")));
}

TEST_F(WriteAtomic, ConcurrentWritersOfOneTargetNeverMix) {
  std::string target = path("same.json");
  const int writers = 8;
  const size_t size = 300000;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; w++) {
    threads.emplace_back([&, w] {
      // Each writer fills its body with one letter, A to H. Any writer may finish last, so the
      // check below asks only for a full-length file made of a single letter.
      std::string body(size, char('A' + w));
      auto pos = std::make_shared<size_t>(0);
      BodySource slow = [&body, pos](char* buf, size_t cap) {
        // 300000 bytes take 73 full pieces of 4096 and one of 992. With the yield after each
        // piece, the writers have many chances to interleave.
        size_t n = std::min({cap, size_t(4096), body.size() - *pos});
        std::copy_n(body.data() + *pos, n, buf);
        *pos += n;
        std::this_thread::yield();
        return Chunk{n, std::nullopt};
      };
      EXPECT_EQ(writeAtomic(target, slow), std::nullopt);
    });
  }
  for (auto& t : threads) t.join();
  std::string got = slurp(target);
  ASSERT_EQ(got.size(), size);
  EXPECT_EQ(got.find_first_not_of(got[0]), std::string::npos) << "bodies were mixed";
  EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST_F(WriteAtomic, StalledWriterDoesNotHoldUpReaders) {
  std::string target = path("state.json");
  put(target, "old");
  std::promise<void> started, release;
  auto go = release.get_future().share();
  bool first = true;
  // The first call reports that the write has begun and then blocks until released, which holds
  // writeAtomic in the middle of its body. The second call ends the body, so the new content is
  // "n".
  BodySource stalled = [&](char* buf, size_t) {
    if (!first) return Chunk{};
    first = false;
    started.set_value();
    go.wait();  // a client that sent one byte and then nothing for a while
    buf[0] = 'n';
    return Chunk{1, std::nullopt};
  };
  std::thread writer([&] { EXPECT_EQ(writeAtomic(target, stalled), std::nullopt); });
  // Without this wait the reader could finish before the write had started, and the test would
  // prove nothing.
  started.get_future().wait();
  auto read = std::async(std::launch::async, [&] { return readStored(target); });
  bool ready = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Release and join come before the assertion. A failed ASSERT_TRUE returns at once, and
  // destroying a thread that is still joinable ends the whole program.
  release.set_value();
  writer.join();
  ASSERT_TRUE(ready) << "reader waited for the writer's body";
  EXPECT_EQ(read.get(), std::optional<std::string>("old"));
  EXPECT_EQ(readStored(target), std::optional<std::string>("n"));
}

TEST_F(WriteAtomic, LinkPlantedAtTheTemporaryNameIsNotFollowed) {
  std::string victim = path("victim");
  std::string target = path("x - çizimli.pdf");
  put(victim, "secret");
  // Opening this name for writing would follow the link and put "annotated" over "secret" in
  // victim.
  fs::create_symlink(victim, target + ".tmp");
  ASSERT_EQ(writeAtomic(target, bodyOf("annotated")), std::nullopt);
  EXPECT_EQ(slurp(victim), "secret");
  EXPECT_EQ(slurp(target), "annotated");
}

// Whatever sits where a temporary file used to go (a folder left by
// something else, a file) neither blocks the save nor is touched by it.
TEST_F(WriteAtomic, SomethingAtTheOldTemporaryNameDoesNotBlockTheSave) {
  fs::create_directories(path("notlar/q.json.tmp/inner"));
  put(path("notlar/r.json.tmp"), "someone's file");
  ASSERT_EQ(writeAtomic(path("notlar/q.json"), bodyOf("{\"v\":1}")), std::nullopt);
  ASSERT_EQ(writeAtomic(path("notlar/r.json"), bodyOf("{\"v\":2}")), std::nullopt);
  EXPECT_EQ(slurp(path("notlar/q.json")), "{\"v\":1}");
  EXPECT_EQ(slurp(path("notlar/r.json")), "{\"v\":2}");
  EXPECT_TRUE(fs::is_directory(path("notlar/q.json.tmp/inner")));
  EXPECT_EQ(slurp(path("notlar/r.json.tmp")), "someone's file");
  // The four entries are the two saved files and the two obstacles; the iterator does not descend,
  // so "inner" is not counted. A temporary file left behind would be a fifth.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("notlar")), fs::directory_iterator()), 4);
}

// "c.pdf.tmp" is a name a copy may have; a writer of "c.pdf" must never use
// that file as its temporary one.
TEST_F(WriteAtomic, TargetNamedLikeAnotherTemporaryFileNeverMixes) {
  std::string a = path("c.pdf"), b = path("c.pdf.tmp");
  for (int round = 0; round < 150; round++) {
    // Lower case goes to one target and upper case to the other, so a single stray byte shows. The
    // letter changes each round, so content left from the round before shows as well.
    std::string bodyA(20000, char('a' + round % 26)), bodyB(20000, char('A' + round % 26));
    // The tasks refer to the bodies by reference. The futures are declared after the strings and
    // wait in their destructors, so an early return from a failed ASSERT cannot free a body still
    // in use.
    auto wa = std::async(std::launch::async, [&] { return writeAtomic(a, bodyOf(bodyA, 997)); });
    auto wb = std::async(std::launch::async, [&] { return writeAtomic(b, bodyOf(bodyB, 997)); });
    ASSERT_EQ(wa.get(), std::nullopt) << "round " << round;
    ASSERT_EQ(wb.get(), std::nullopt) << "round " << round;
    ASSERT_EQ(slurp(a), bodyA) << "round " << round;
    ASSERT_EQ(slurp(b), bodyB) << "round " << round;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// A kill during a write leaves its temporary file behind under a name no
// later write reuses; the next write of that target clears old ones.
TEST_F(WriteAtomic, TemporaryFilesLeftByAnEarlierKillAreCleared) {
  std::string target = path("t.json");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // These names are the target's own name, a dot, twelve lower-case hex digits and ".tmp". Both
  // this form and an old modification time are needed before a file is cleared.
  const char* left[] = {"t.json.0123456789ab.tmp", "t.json.fedcba987654.tmp"};
  const char* kept[] = {"t.json.abcdefabcdef.tmp",   // fresh: a write may be under way
                        "t.json.tmp", "t.json.0123456789AB.tmp", "u.json.0123456789ab.tmp",
                        "t.json.0123456789ab.tmp.x"};
  for (const char* n : left) put(path(n), "left by a kill");
  for (const char* n : kept) put(path(n), "not ours to remove");
  for (const char* n : left) fs::last_write_time(path(n), old);
  // Starts at 1 so that kept[0], whose name does fit, stays fresh and is spared by its age alone.
  // The other four are made old, so only their names can save them: no digits, upper-case digits,
  // another target, a further ending.
  for (int i = 1; i < 5; i++) fs::last_write_time(path(kept[i]), old);
  ASSERT_EQ(writeAtomic(target, bodyOf("new")), std::nullopt);
  for (const char* n : left) EXPECT_FALSE(fs::exists(path(n))) << n;
  for (const char* n : kept) EXPECT_EQ(slurp(path(n)), "not ours to remove") << n;
}

TEST_F(WriteAtomic, FolderMustExistMakesNone) {
  auto f = writeAtomic(path("missing/x.pdf"), bodyOf("x"), Folder::mustExist);
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(fs::exists(path("missing")));
  ASSERT_EQ(writeAtomic(path("x.pdf"), bodyOf("here"), Folder::mustExist), std::nullopt);
  EXPECT_EQ(slurp(path("x.pdf")), "here");
}

using InFileOpen = TempDir;

// A FIFO or device named like a PDF must be refused at once, not read
// (a FIFO would block the request until some writer turns up).
TEST_F(InFileOpen, RefusesWhatIsNoRegularFile) {
  std::string fifo = path("pipe.pdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link ends at a character device that never runs out of bytes, so a check that looked only
  // at the link or the name would lead to an endless read.
  fs::create_symlink("/dev/zero", path("zero.pdf"));
  fs::create_directories(path("dir.pdf"));
  // A folder counts as missing, while a FIFO or a device is denied.
  struct Case {
    std::string path;
    InFile::Error error;
  } cases[] = {
      {fifo, InFile::Error::denied},
      {path("zero.pdf"), InFile::Error::denied},
      {path("dir.pdf"), InFile::Error::missing},
      {path("missing.pdf"), InFile::Error::missing},
  };
  for (const Case& c : cases) {
    InFile::Error err;
    std::string text;
    EXPECT_EQ(InFile::open(c.path, err, text), nullptr) << c.path;
    EXPECT_EQ(err, c.error) << c.path;
  }
  EXPECT_EQ(readWhole(fifo), std::nullopt);
}

using FileInfo = TempDir;

TEST_F(FileInfo, FileFolderMissing) {
  put(path("Ders 5 - çizimli.pdf"), "12345");
  fs::create_directories(path("x.pdf"));
  EXPECT_EQ(fileInfo(path("Ders 5 - çizimli.pdf")),
            (nlohmann::json{{"name", "Ders 5 - çizimli.pdf"}, {"path", path("Ders 5 - çizimli.pdf")}, {"size", 5}}));
  EXPECT_EQ(fileInfo(path("x.pdf")), nlohmann::json::object());
  EXPECT_EQ(fileInfo(path("missing.pdf")), nlohmann::json::object());
  // Cut at the zero byte, this path would name the PDF that exists and return its details. The
  // empty object shows that the whole string was considered.
  EXPECT_EQ(fileInfo(path("Ders 5 - çizimli.pdf") + std::string(1, '\0') + "x"), nlohmann::json::object());
}
