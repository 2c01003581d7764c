// libFuzzer target over the host's request handling. An input is either
// the bytes a client sends on one connection — parsed, checked for Host and
// token, routed and answered by the same code as the server's (Range and
// conditional requests, the endpoints, cleanName and the JSON compactor
// behind them) — or, after a selector byte below 0x08, the text for one
// pure rule, whose result is checked against what the rule promises.
//
// Files the endpoints write go to a folder of this process, emptied now
// and then; exports beside a source PDF go beside kSource, which the
// corpus names.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <boost/asio/error.hpp>
#include <boost/beast/http/read.hpp>

#include "app.h"
#include "connection.h"
#include "files.h"
#include "json.h"
#include "names.h"
#include "ranges.h"
#include "server.h"

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace http = boost::beast::http;
using error_code = boost::system::error_code;

namespace {

// The corpus names these: the address and token of the target's host, and
// a PDF to serve and to export beside.
constexpr const char* kAddress = "127.0.0.1:1234";
constexpr const char* kToken = "fuzz-token";
// In memory where the system has /dev/shm: the endpoints flush every write.
constexpr const char* kShm = "/dev/shm";
constexpr const char* kSourceDir = "/dev/shm/zv-fuzz-src";
constexpr const char* kSource = "/dev/shm/zv-fuzz-src/seed.pdf";
constexpr int kCleanEvery = 512;

fs::path root;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "rule broken: %s\n", what);
  std::abort();
}

// The client's bytes, handed out in reads of varying size so that the
// parser sees every way a request can be split.
class MemoryStream {
 public:
  explicit MemoryStream(std::string_view in) : in_(in) {}

  template <class Buffers>
  size_t read_some(const Buffers& buffers, error_code& ec) {
    if (in_.empty()) {
      ec = net::error::eof;
      return 0;
    }
    size_t step = 1 + (reads_++ * 7919) % 3000;
    size_t n = net::buffer_copy(buffers, net::buffer(in_.data(), std::min(step, in_.size())));
    in_.remove_prefix(n);
    ec = {};
    return n;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  std::string_view in_;
  size_t reads_ = 0;
};

class MemoryWire : public Wire {
 public:
  explicit MemoryWire(MemoryStream& in) : in_(in) {}
  error_code readBody(boost::beast::flat_buffer& buf, RequestParser& parser, const BodyPace&) override {
    error_code ec;
    http::read_some(in_, buf, parser, ec);
    return ec;
  }
  error_code write(const std::array<net::const_buffer, 2>& bytes) override {
    for (const auto& b : bytes) out.append(static_cast<const char*>(b.data()), b.size());
    return {};
  }
  std::string out;

 private:
  MemoryStream& in_;
};

bool forbidden(unsigned char c) { return c < 0x20 || std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos; }

void checkCleanName(std::string_view in) {
  std::string n = cleanName(in);
  if (n.empty() || n == "." || n == "..") broken("cleanName gave an empty or dot name");
  for (unsigned char c : n)
    if (forbidden(c)) broken("cleanName kept a forbidden character");
  if (n.front() == ' ' || n.back() == ' ') broken("cleanName kept white space at an end");
  if (cleanName(n) != n) broken("cleanName of a clean name changed it");
}

void checkCompact(std::string_view in) {
  auto c = compactJSON(in);
  if (!c) return;
  auto again = compactJSON(*c);
  if (!again || *again != *c) broken("compactJSON of compact JSON changed it");
  for (char ch : *c)
    if (ch == '<' || ch == '>' || ch == '&') broken("compactJSON left < > or & unescaped");
}

void checkRanges(std::string_view in) {
  for (uint64_t size : {uint64_t(0), uint64_t(1), uint64_t(131072), uint64_t(10000000)}) {
    RangeSet rs = parseRange(in, size);
    if (rs.kind != RangeSet::partial) continue;
    if (rs.ranges.empty()) broken("partial range set without ranges");
    for (const ByteRange& r : rs.ranges)
      if (r.length == 0 || r.start >= size || r.length > size - r.start) broken("range outside the content");
  }
  if (auto t = parseHttpDate(in)) {
    if (parseHttpDate(formatHttpDate(*t)) != t) broken("an HTTP date does not survive formatting");
  }
}

void serveBytes(std::string_view in) {
  MemoryStream stream(in);
  MemoryWire wire(stream);
  serveWire(wire, [&](boost::beast::flat_buffer& buf, RequestParser& parser) {
    error_code ec;
    http::read_header(stream, buf, parser, ec);
    return ec;
  }, dispatch);
  if (!wire.out.empty() && wire.out.compare(0, 9, "HTTP/1.1 ") != 0) broken("a reply that is not HTTP/1.1");
}

void makeFolders() {
  std::error_code ec;
  fs::create_directories(root / "appdata" / "Zenvar PDF" / "notlar", ec);
  fs::create_directories(root / "profile", ec);
  fs::create_directories(kSourceDir, ec);
  if (!fs::exists(kSource, ec)) std::ofstream(kSource, std::ios::binary) << "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
}

// What the endpoints wrote goes, the source PDF stays.
void clean() {
  std::error_code ec;
  fs::remove_all(root, ec);
  for (const auto& e : fs::directory_iterator(kSourceDir, ec))
    if (e.path() != kSource) fs::remove_all(e.path(), ec);
  makeFolders();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code ec;
  fs::path base = fs::is_directory(kShm, ec) ? fs::path(kShm) : fs::temp_directory_path();
  root = base / ("zv-fuzz-" + std::to_string(::getpid()));
  makeFolders();
  ::setenv("USERPROFILE", (root / "profile").c_str(), 1);
  app.appData = (root / "appdata" / "Zenvar PDF").string();
  app.address = kAddress;
  app.token = kToken;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int runs = 0;
  if (++runs % kCleanEvery == 0) clean();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (!in.empty() && static_cast<unsigned char>(in[0]) < 0x08) {
    std::string_view rest = in.substr(1);
    switch (in[0] % 4) {
      case 0: checkCleanName(rest); break;
      case 1: checkCompact(rest); break;
      case 2: checkRanges(rest); break;
      default: checkCleanName(rest); checkCompact(rest); checkRanges(rest);
    }
    return 0;
  }
  serveBytes(in);
  return 0;
}
