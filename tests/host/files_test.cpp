#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include "atomic.h"
#include "files.h"
#include "fs_system.h"

namespace fs = std::filesystem;

// How gtest shows a failure that was not expected.
void PrintTo(const Fault& f, std::ostream* os) { *os << "kind " << int(f.kind) << ": " << f.text; }

namespace {

using Names = std::vector<std::string>;

// The names in `folder`, sorted: what a write left there, temporary files
// included whatever they are called.
Names listing(const fs::path& folder) {
  Names out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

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
  std::string body = std::string("{ \"v\" : 1 }\r\n") + '\0' + "tail";
  std::string target = path("a/b/c/notes.json");
  ASSERT_EQ(writeAtomic(target, bodyOf(body)), std::nullopt);
  EXPECT_EQ(slurp(target), body);
  EXPECT_EQ(listing(path("a/b/c")), Names{"notes.json"});
  EXPECT_EQ(fs::status(path("a/b")).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);

  // Replacing, and an empty body.
  ASSERT_EQ(writeAtomic(target, bodyOf("")), std::nullopt);
  EXPECT_EQ(slurp(target), "");
  EXPECT_EQ(listing(path("a/b/c")), Names{"notes.json"});
}

// The temporary file lies beside the target, under the target's name, a
// random part and ".tmp", and only while the write is under way.
TEST_F(WriteAtomic, TemporaryFileLivesBesideTheTargetDuringTheWrite) {
  std::string target = path("Ders 5 - çizimli.pdf");
  put(target, "old");
  Names during;
  bool first = true;
  BodySource looking = [&](char* buf, size_t) {
    if (!first) return Chunk{};
    first = false;
    during = listing(dir);
    buf[0] = 'n';
    return Chunk{1, std::nullopt};
  };
  ASSERT_EQ(writeAtomic(target, looking), std::nullopt);
  ASSERT_EQ(during.size(), 2u) << ::testing::PrintToString(during);
  EXPECT_EQ(during[0], "Ders 5 - çizimli.pdf");
  EXPECT_TRUE(std::regex_match(during[1], std::regex("Ders 5 - çizimli\\.pdf\\.[0-9a-f]{12}\\.tmp"))) << during[1];
  EXPECT_EQ(listing(dir), Names{"Ders 5 - çizimli.pdf"});
  EXPECT_EQ(slurp(target), "n");
}

TEST_F(WriteAtomic, FailedCopyLeavesTargetAndNoTemporaryFile) {
  std::string target = path("x.pdf");
  put(target, "old");
  int calls = 0;
  BodySource broken = [&](char* buf, size_t) {
    if (calls++ == 0) {
      buf[0] = 'n';
      return Chunk{1, std::nullopt};
    }
    return Chunk{0, std::string("connection lost")};
  };
  auto f = writeAtomic(target, broken);
  ASSERT_TRUE(f.has_value());
  EXPECT_NE(f->text.find("connection lost"), std::string::npos) << f->text;
  EXPECT_EQ(f->kind, FailKind::other);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(listing(dir), Names{"x.pdf"});
}

// A write that the check refuses replaces nothing and leaves nothing.
TEST_F(WriteAtomic, RefusedConditionalWriteLeavesTargetAndNoTemporaryFile) {
  std::string target = path("n.json");
  put(target, "old");
  bool refused = false;
  ASSERT_EQ(writeAtomicIf(target, bodyOf("new"), [] { return false; }, refused), std::nullopt);
  EXPECT_TRUE(refused);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(listing(dir), Names{"n.json"});
  ASSERT_EQ(writeAtomicIf(target, bodyOf("new"), [] { return true; }, refused), std::nullopt);
  EXPECT_FALSE(refused);
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(listing(dir), Names{"n.json"});
}

TEST_F(WriteAtomic, FolderThatIsAFileFails) {
  put(path("file"), "x");
  auto f = writeAtomic(path("file/x.pdf"), bodyOf("body"));
  ASSERT_TRUE(f.has_value());
  EXPECT_NE(f->text.find("file"), std::string::npos) << f->text;
  EXPECT_EQ(f->kind, FailKind::missing);
  // A zero byte would cut the name short at the system call.
  auto zero = writeAtomic(path("bad") + std::string(1, '\0') + ".pdf", bodyOf("x"));
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->kind, FailKind::badInput);
  EXPECT_EQ(listing(dir), Names{"file"});
}

TEST_F(WriteAtomic, ConcurrentWritersOfOneTargetNeverMix) {
  std::string target = path("same.json");
  const int writers = 8;
  const size_t size = 300000;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; w++) {
    threads.emplace_back([&, w] {
      std::string body(size, char('A' + w));
      auto pos = std::make_shared<size_t>(0);
      BodySource slow = [&body, pos](char* buf, size_t cap) {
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
  EXPECT_EQ(listing(dir), Names{"same.json"});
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

using NewFileCreate = TempDir;

// The temporary file is made only where nothing is: whatever has the name
// (a link planted to redirect the write, a dangling one, a file, a folder)
// is neither opened nor followed, and the name counts as taken.
TEST_F(NewFileCreate, NeverOpensOrFollowsWhatIsThere) {
  put(path("victim"), "secret");
  put(path("file.tmp"), "someone's file");
  fs::create_symlink(path("victim"), path("link.tmp"));
  fs::create_symlink(path("nowhere"), path("dangling.tmp"));
  fs::create_directories(path("folder.tmp"));
  for (const char* name : {"link.tmp", "dangling.tmp", "file.tmp", "folder.tmp"}) {
    bool taken = false;
    Fault why;
    EXPECT_EQ(NewFile::create(path(name), taken, why), nullptr) << name;
    EXPECT_TRUE(taken) << name;
  }
  EXPECT_EQ(slurp(path("victim")), "secret");
  EXPECT_EQ(slurp(path("file.tmp")), "someone's file");
  EXPECT_FALSE(fs::exists(path("nowhere")));

  bool taken = false;
  Fault why;
  auto f = NewFile::create(path("free.tmp"), taken, why);
  ASSERT_NE(f, nullptr) << why.text;
  ASSERT_TRUE(f->write("new", 3));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(slurp(path("free.tmp")), "new");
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
  EXPECT_EQ(f->kind, FailKind::missing);
  EXPECT_FALSE(fs::exists(path("missing")));
  ASSERT_EQ(writeAtomic(path("x.pdf"), bodyOf("here"), Folder::mustExist), std::nullopt);
  EXPECT_EQ(slurp(path("x.pdf")), "here");
}

// What the user can do about a failure depends on its kind; the system's
// errors are sorted into kinds in one table.
TEST(FailKinds, SystemErrorsByKind) {
  struct Case {
    int code;
    FailKind kind;
  } cases[] = {
      {ENOSPC, FailKind::full},          {EDQUOT, FailKind::full},
      {EACCES, FailKind::refused},       {EPERM, FailKind::refused},      {EROFS, FailKind::refused},
      {ENOENT, FailKind::missing},       {ENOTDIR, FailKind::missing},    {ENODEV, FailKind::missing},
      {EFBIG, FailKind::tooLarge},       {ENAMETOOLONG, FailKind::badInput}, {EILSEQ, FailKind::badInput},
      {EISDIR, FailKind::other},         {EIO, FailKind::other},          {EEXIST, FailKind::other},
      {EMFILE, FailKind::other},
  };
  for (const Case& c : cases) EXPECT_EQ(kindOfError(unsigned(c.code)), c.kind) << std::strerror(c.code);
}

// The kinds as real writes meet them; a full disk is met by the Host API
// suite, which can give the server a small file system of its own.
TEST_F(WriteAtomic, FailuresCarryTheirKind) {
  auto longName = writeAtomic(path(std::string(300, 'u') + ".pdf"), bodyOf("x"));
  ASSERT_TRUE(longName.has_value());
  EXPECT_EQ(longName->kind, FailKind::badInput) << longName->text;
  // sysfs lets nobody, root included, make a file.
  if (fs::is_directory("/sys/kernel")) {
    auto refused = writeAtomic("/sys/kernel/zv-notes.json", bodyOf("x"), Folder::mustExist);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, FailKind::refused) << refused->text;
  }
  EXPECT_EQ(listing(dir), Names{});
}

// A body larger than one file may be (the file-size limit here; a FAT32
// stick's 4 GiB elsewhere) fails part way through its copy: the kind says
// so, and the part written goes with the temporary file.
TEST_F(WriteAtomic, BodyLargerThanAFileMayBeFailsAsTooLarge) {
  std::string target = path("big.pdf");
  put(target, "old");
  struct rlimit was;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = was;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto f = writeAtomic(target, bodyOf(std::string(300000, 'x'), 50000));
  ::setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->kind, FailKind::tooLarge) << f->text;
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(listing(dir), Names{"big.pdf"});
}

using InFileOpen = TempDir;

// A FIFO or device named like a PDF must be refused at once, not read
// (a FIFO would block the request until some writer turns up).
TEST_F(InFileOpen, RefusesWhatIsNoRegularFile) {
  std::string fifo = path("pipe.pdf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero.pdf"));
  fs::create_directories(path("dir.pdf"));
  struct Case {
    std::string path;
    InFile::Error error;
  } cases[] = {
      {fifo, InFile::Error::refused},
      {path("zero.pdf"), InFile::Error::refused},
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
