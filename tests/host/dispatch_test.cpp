// The Host check, authentication and path decoding in front of the
// endpoints, driven through dispatch() with a reply that records what it
// was given.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app.h"
#include "server.h"

namespace fs = std::filesystem;

namespace {

// Both calls report success, so the endpoint carries on as with a client that takes everything.
// Body pieces are joined in order, and a status still 0 means begin() was not called.
struct Recorded : Reply {
  unsigned status = 0;
  std::string body;
  bool begin(unsigned s, std::optional<uint64_t>) override {
    status = s;
    return true;
  }
  bool write(std::string_view b) override {
    body += b;
    return true;
  }
  void abort() override {}
};

// The app object is global, so its address and token are set again before each test. The process
// id in the folder name keeps test programs running at the same time apart.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zv-dispatch-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // This folder is not created here, so each test starts with nothing stored in it.
    app.appData = (dir / "Zenvar PDF").string();
    app.address = "127.0.0.1:1234";
    app.token = "tok";
  }
  void TearDown() override { fs::remove_all(dir); }

  // The default Host equals app.address, so a test that passes no headers gets past the Host
  // check.
  Recorded get(const std::string& target, Headers headers = {{"Host", "127.0.0.1:1234"}}) {
    Request req;
    req.method = "GET";
    req.target = target;
    req.headers = std::move(headers);
    Recorded r;
    dispatch(r, req);
    return r;
  }

  fs::path dir;
};

}  // namespace

TEST_F(Dispatch, HostCheck) {
  struct Case {
    const char* name;
    Headers headers;
    unsigned status;
  } cases[] = {
      {"exact", {{"Host", "127.0.0.1:1234"}}, 200},
      {"name case", {{"host", "127.0.0.1:1234"}}, 200},
      {"missing", {}, 403},
      {"other name", {{"Host", "localhost:1234"}}, 403},
      {"other port", {{"Host", "127.0.0.1:1235"}}, 403},
      {"two, first right", {{"Host", "127.0.0.1:1234"}, {"Host", "evil.example"}}, 403},
      {"two, both right", {{"Host", "127.0.0.1:1234"}, {"Host", "127.0.0.1:1234"}}, 403},
  };
  for (const Case& c : cases) {
    // The token is right in each case, so a 403 here can only come from the Host header.
    Recorded r = get("/api/boot?k=tok", c.headers);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 403) {
      EXPECT_EQ(r.body, "") << c.name;
    }
  }
}

// Without a token a broken escape gives 403, and only with one does it give 404. A valid escape is
// decoded before routing: %6F is "o", so bo%6Ft reaches boot. A broken k value is passed over and
// the next k counts.
TEST_F(Dispatch, MalformedEscapesAuthenticateFirstAndNameNothing) {
  struct Case {
    const char* target;
    unsigned status;
    const char* body;
  } cases[] = {
      {"/api/%zz", 403, "{\"error\":\"yetkisiz\"}\n"},
      {"/api/%zz?k=tok", 404, "{\"error\":\"yok\"}\n"},
      {"/api/boot%?k=tok", 404, "{\"error\":\"yok\"}\n"},
      {"/api/bo%6Ft?k=tok", 200, "{\"app\":true,\"caseSensitive\":true,\"launch\":{},\"state\":null}\n"},
      {"/api/boot?k=%zz&k=tok", 200, "{\"app\":true,\"caseSensitive\":true,\"launch\":{},\"state\":null}\n"},
      {"/app.js%", 404, "bulunamadı\n"},
      {"*", 400, "geçersiz istek\n"},
  };
  for (const Case& c : cases) {
    Recorded r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a plain
// open would hang the test.
TEST_F(Dispatch, FileOnAFifoIsRefusedAtOnce) {
  std::string fifo = (dir / "pipe.pdf").string();
  // Mode 0600 lets the owner read it, so the refusal below does not come from file permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Recorded r = get("/api/file?k=tok&path=" + fifo);
  EXPECT_EQ(r.status, 403u);
}
