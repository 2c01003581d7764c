#include "server.h"

#include <array>
#include <chrono>
#include <limits>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "api.h"
#include "app.h"
#include "static.h"

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// Header values come from the program itself, but a line break in one
// would split the reply: keep every value on its line.
std::string oneLine(std::string v) {
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

class SocketReply : public Reply {
 public:
  SocketReply(tcp::socket& sock, bool head, bool keepAlive) : sock_(sock), head_(head), keepAlive_(keepAlive) {}

  bool begin(unsigned status, std::optional<uint64_t> length) override {
    if (begun_) return false;
    begun_ = true;
    auto reason = http::obsolete_reason(http::int_to_status(status));
    pending_ = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
    for (const auto& [name, value] : headers) pending_ += name + ": " + oneLine(value) + "\r\n";
    if (length) pending_ += "Content-Length: " + std::to_string(*length) + "\r\n";
    if (!keepAlive_) pending_ += "Connection: close\r\n";
    pending_ += "\r\n";
    return true;
  }

  bool write(std::string_view bytes) override {
    if (broken_) return false;
    if (head_) bytes = {};
    if (pending_.empty() && bytes.empty()) return true;
    std::array<net::const_buffer, 2> bufs{net::buffer(pending_), net::buffer(bytes.data(), bytes.size())};
    boost::system::error_code ec;
    net::write(sock_, bufs, ec);
    pending_.clear();
    if (ec) broken_ = true;
    return !broken_;
  }

  void abort() override {
    write({});
    broken_ = true;
  }

  // Completes the exchange; false when the connection cannot be reused.
  bool finish() {
    if (!begun_) {
      headers.clear();
      plainText(*this, 500, "yanıt üretilemedi\n");
    }
    write({});
    return !broken_ && keepAlive_;
  }

 private:
  tcp::socket& sock_;
  bool head_, keepAlive_;
  bool begun_ = false, broken_ = false;
  std::string pending_;
};

constexpr size_t kDrainBuffer = 64 * 1024;
using Parser = http::request_parser<http::buffer_body>;

// The body of the request being served, read on demand straight into the
// caller's buffer: a body is never held whole in memory.
class BodyReader {
 public:
  BodyReader(tcp::socket& sock, boost::beast::flat_buffer& buf, Parser& parser, bool expects100)
      : sock_(sock), buf_(buf), parser_(parser), expects100_(expects100) {}

  Chunk read(char* dst, size_t cap) {
    while (!parser_.is_done() && !failed_) {
      sendContinue();
      parser_.get().body().data = dst;
      parser_.get().body().size = cap;
      boost::system::error_code ec;
      http::read(sock_, buf_, parser_, ec);
      if (ec == http::error::need_buffer) ec = {};
      if (ec) {
        failed_ = true;
        return {0, ec.message()};
      }
      if (size_t n = cap - parser_.get().body().size) return {n, std::nullopt};
    }
    if (failed_) return {0, std::string("bağlantı kesildi")};
    return {};
  }

  // Reads what the handler left unread, so that the next request on the
  // connection starts where it should. False when the connection must close.
  bool finish() {
    if (parser_.is_done()) return !failed_;
    // A client that waits for "100 Continue" before sending would never
    // send the body we did not ask for: close instead of waiting.
    if (expects100_ && !continued_) return false;
    std::vector<char> scratch(kDrainBuffer);
    while (read(scratch.data(), scratch.size()).n > 0) {
    }
    return !failed_ && parser_.is_done();
  }

 private:
  void sendContinue() {
    if (!expects100_ || continued_) return;
    continued_ = true;
    static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    boost::system::error_code ec;
    net::write(sock_, net::buffer(cont), ec);
  }

  tcp::socket& sock_;
  boost::beast::flat_buffer& buf_;
  Parser& parser_;
  bool expects100_, continued_ = false, failed_ = false;
};

Request requestOf(const Parser::value_type& msg) {
  Request req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  return req;
}

// One request-reply exchange; false when the connection must close.
bool exchange(tcp::socket& sock, boost::beast::flat_buffer& buf, const Handler& handler) {
  Parser parser;
  // Exported PDFs have no size limit. (Not boost::none: Boost 1.74 compares
  // a Content-Length against an empty limit as if it were exceeded.)
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.header_limit(1 << 20);
  boost::system::error_code ec;
  http::read_header(sock, buf, parser, ec);
  if (ec) {
    if (ec != http::error::end_of_stream && buf.size() > 0) {
      static const std::string bad = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      net::write(sock, net::buffer(bad), ec);
    }
    return false;
  }
  Request req = requestOf(parser.get());
  BodyReader body(sock, buf, parser, iequals(req.header("Expect"), "100-continue"));
  req.body = [&body](char* dst, size_t cap) { return body.read(dst, cap); };

  SocketReply reply(sock, req.method == "HEAD", parser.get().keep_alive());
  try {
    handler(reply, req);
  } catch (...) {
    // Failures are values in the handlers; this only guards the thread. A
    // reply cut short cannot be trusted by the client: answer 500 if nothing
    // was sent yet, and drop the connection.
    reply.finish();
    return false;
  }
  bool reuse = reply.finish();
  return body.finish() && reuse;
}

void serveConnection(tcp::socket sock, const Handler& handler) {
  boost::system::error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  boost::beast::flat_buffer buf;
  while (exchange(sock, buf, handler)) {
  }
  sock.shutdown(tcp::socket::shutdown_send, ec);
  sock.close(ec);
}

}  // namespace

struct Listener::Impl {
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
};

Listener::Listener() : impl_(std::make_unique<Impl>()) {}
Listener::~Listener() = default;

std::unique_ptr<Listener> Listener::open(std::string& error) {
  std::unique_ptr<Listener> l(new Listener);
  boost::system::error_code ec;
  tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), 0);
  auto& a = l->impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error = ec.message();
    return nullptr;
  }
  return l;
}

std::string Listener::address() const {
  boost::system::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

void Listener::run(const Handler& handler) {
  for (;;) {
    tcp::socket sock(impl_->ioc);
    boost::system::error_code ec;
    impl_->acceptor.accept(sock, ec);
    if (ec) {
      // Out of descriptors and the like: wait a little rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    try {
      std::thread(serveConnection, std::move(sock), std::cref(handler)).detach();
    } catch (...) {
      // No thread to be had: the socket closes and the client retries.
    }
  }
}

namespace {

// Exactly one Host header, equal to the listener address byte for byte: a
// second one could be read differently by something in between.
bool hostMatches(const Request& req) {
  const std::string* host = nullptr;
  for (const auto& [name, value] : req.headers) {
    if (!iequals(name, "Host")) continue;
    if (host) return false;
    host = &value;
  }
  return host && *host == app.address;
}

}  // namespace

void dispatch(Reply& r, Request& req) {
  if (!hostMatches(req)) {
    r.send(403, "");
    return;
  }
  std::string_view target = req.target;
  size_t q = target.find('?');
  std::string_view rawPath = target.substr(0, q);
  if (rawPath.empty() || rawPath[0] != '/') {
    plainText(r, 400, "geçersiz istek\n");
    return;
  }
  // A path with a malformed escape keeps its raw text: it then names no
  // endpoint and no page file, and /api/ still authenticates first.
  req.path = percentDecode(rawPath, false).value_or(std::string(rawPath));
  req.query = Query(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1));
  if (req.path.size() >= 5 && req.path.compare(0, 5, "/api/") == 0) {
    api(r, req);
  } else {
    serveStatic(r, req);
  }
}
