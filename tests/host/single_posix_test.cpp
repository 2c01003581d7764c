// The hand-off on Linux: where its socket goes, and what it carries.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>
#include <mutex>
#include <string>

#include "app.h"
#include "single.h"
#include "single_posix.h"

namespace fs = std::filesystem;

namespace {

struct Folders : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/zv-single-XXXXXX";
    base = mkdtemp(tmpl);
    appData = base + "/appdata";
    tmp = base + "/tmp";
    fs::create_directories(tmp);
    shared = tmp + "/zenvar-pdf-" + std::to_string(getuid());
  }
  void TearDown() override { fs::remove_all(base); }
  static unsigned mode(const std::string& p) {
    struct stat st {};
    lstat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::string base, appData, tmp, shared;
};

}  // namespace

TEST_F(Folders, ThePrivateRuntimeFolderFirst) {
  std::string runtime = base + "/run";
  mkdir(runtime.c_str(), 0700);
  EXPECT_EQ(handOffFolder(appData, runtime, tmp), runtime);
  EXPECT_FALSE(fs::exists(shared));
}

TEST_F(Folders, WithoutOneAPrivateFolderInTmpIsMade) {
  EXPECT_EQ(handOffFolder(appData, "", tmp), shared);
  EXPECT_EQ(mode(shared), 0700u);
  // A runtime folder others can enter counts as none.
  std::string open = base + "/open";
  mkdir(open.c_str(), 0755);
  EXPECT_EQ(handOffFolder(appData, open, tmp), shared);
}

TEST_F(Folders, ATakenFolderInTmpSendsTheSocketIntoTheAppData) {
  // Open to others; a link to a private folder; another user's.
  std::string elsewhere = base + "/elsewhere";
  mkdir(elsewhere.c_str(), 0700);
  auto openToOthers = [&] {
    mkdir(shared.c_str(), 0700);
    return chmod(shared.c_str(), 0777) == 0;
  };
  auto link = [&] { return symlink(elsewhere.c_str(), shared.c_str()) == 0; };
  // Only root can give a folder away; for others this case is left out.
  auto otherUser = [&] {
    mkdir(shared.c_str(), 0700);
    return getuid() == 0 && chown(shared.c_str(), 12345, 12345) == 0;
  };
  struct {
    const char* what;
    std::function<bool()> take;
  } cases[] = {{"open to others", openToOthers}, {"a link", link}, {"another user's", otherUser}};
  for (auto& c : cases) {
    fs::remove_all(shared);
    fs::remove_all(appData);
    if (!c.take()) continue;
    testing::internal::CaptureStderr();
    EXPECT_EQ(handOffFolder(appData, "", tmp), appData + "/.soket") << c.what;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(shared), std::string::npos) << c.what << ": " << log;
    EXPECT_EQ(mode(appData + "/.soket"), 0700u) << c.what;
  }
}

TEST(HandOff, ANameOfAnyBytesArrivesWhole) {
  char tmpl[] = "/tmp/zv-handoff-XXXXXX";
  std::string base = mkdtemp(tmpl);
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  std::string appData = base + "/appdata";
  ASSERT_FALSE(handOffToRunning(appData, ""));  // this process runs
  std::mutex m;
  std::vector<std::string> got;
  takeHandOffs([&](const std::string& launch) {
    std::lock_guard<std::mutex> g(m);
    got.push_back(launch);
    return true;
  });
  const std::string names[] = {"/tmp/Ders\nyeni.pdf", "/tmp/Ders\xfd\xf0.pdf", ""};
  for (const auto& name : names) EXPECT_TRUE(handOffToRunning(appData, name));
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(got, std::vector<std::string>(std::begin(names), std::end(names)));
  fs::remove_all(base);
}
