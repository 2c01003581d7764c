#include "connection.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

namespace net = boost::asio;
namespace http = boost::beast::http;

namespace {

// Header values come from the program itself, but a line break in one
// would split the reply: keep every value on its line.
std::string oneLine(std::string v) {
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

class BodyReader;

class WireReply : public Reply {
 public:
  WireReply(Wire& wire, const BodyReader& body, bool head, bool keepAlive)
      : wire_(wire), body_(body), head_(head), keepAlive_(keepAlive) {}

  bool begin(unsigned status, std::optional<uint64_t> length) override;

  // A reply sent before a pending body was touched: the connection closes
  // instead of reading a body nobody wants.
  bool refusedBeforeBody() const { return refused_; }

  bool sendHead(unsigned status, std::optional<uint64_t> length) {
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
    if (wire_.write(bufs)) broken_ = true;
    pending_.clear();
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
  Wire& wire_;
  const BodyReader& body_;
  bool head_, keepAlive_;
  bool begun_ = false, broken_ = false, refused_ = false;
  std::string pending_;
};

constexpr size_t kDrainBuffer = 64 * 1024;

// The body of the request being served, read on demand straight into the
// caller's buffer: a body is never held whole in memory.
class BodyReader {
 public:
  BodyReader(Wire& wire, boost::beast::flat_buffer& buf, RequestParser& parser, bool expects100)
      : wire_(wire), buf_(buf), parser_(parser), expects100_(expects100) {}

  Chunk read(char* dst, size_t cap) {
    if (!started_) {
      started_ = true;
      start_ = std::chrono::steady_clock::now();
    }
    while (!parser_.is_done() && !failed_) {
      sendContinue();
      parser_.get().body().data = dst;
      parser_.get().body().size = cap;
      auto ec = guardedRead([&] { return wire_.readBody(buf_, parser_, BodyPace{start_, received_}); });
      if (ec == http::error::need_buffer) ec = {};
      if (ec) {
        failed_ = true;
        return {0, ec.message()};
      }
      if (size_t n = cap - parser_.get().body().size) {
        received_ += n;
        return {n, std::nullopt};
      }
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

  // Whether nothing of a pending body has been read yet.
  bool untouched() const { return !started_ && !parser_.is_done(); }

 private:
  void sendContinue() {
    if (!expects100_ || continued_) return;
    continued_ = true;
    static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
    wire_.write({net::buffer(cont), net::const_buffer()});
  }

  Wire& wire_;
  boost::beast::flat_buffer& buf_;
  RequestParser& parser_;
  bool expects100_, continued_ = false, failed_ = false, started_ = false;
  std::chrono::steady_clock::time_point start_;
  uint64_t received_ = 0;
};

bool WireReply::begin(unsigned status, std::optional<uint64_t> length) {
  // A body is read only when the handler asks for it: one it answered
  // without (a refusal, an endpoint that takes none) would otherwise be
  // read to its end at whatever pace the sender likes, holding a worker.
  if (!begun_ && body_.untouched()) {
    refused_ = true;
    keepAlive_ = false;
  }
  return sendHead(status, length);
}

Request requestOf(const RequestParser::value_type& msg) {
  Request req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  return req;
}

}  // namespace

std::chrono::steady_clock::time_point BodyPace::deadline(std::uint64_t more, const BodyLimits& limits) const {
  auto paced = start + limits.grace + std::chrono::milliseconds((received + more) * 1000 / limits.rate);
  return std::min(paced, start + limits.limit);
}

void prepareParser(RequestParser& parser) {
  // Exported PDFs have no size limit. (Not boost::none: Boost 1.74 compares
  // a Content-Length against an empty limit as if it were exceeded.)
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  parser.header_limit(kHeaderLimit);
}

std::string_view refusal(const boost::system::error_code& ec, bool anyBytes) {
  static const std::string tooLarge =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  static const std::string bad = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return tooLarge;
  if (!anyBytes || ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
      ec == boost::beast::error::timeout)
    return {};
  return bad;
}

bool serveRequest(Wire& wire, boost::beast::flat_buffer& buf, RequestParser& parser, const Handler& handler) {
  try {
    Request req = requestOf(parser.get());
    req.hasBody = !parser.is_done();
    BodyReader body(wire, buf, parser, iequals(req.header("Expect"), "100-continue"));
    req.body = [&body](char* dst, size_t cap) { return body.read(dst, cap); };
    WireReply reply(wire, body, req.method == "HEAD", parser.get().keep_alive());
    try {
      handler(reply, req);
    } catch (...) {
      // Failures are values in the handlers; this only guards the thread. A
      // reply cut short cannot be trusted by the client: answer 500 if
      // nothing was sent yet, and drop the connection.
      reply.finish();
      return false;
    }
    bool reuse = reply.finish();
    if (reply.refusedBeforeBody()) return false;
    return body.finish() && reuse;
  } catch (...) {
    // Out of memory and the like: this connection ends, the program goes on.
    return false;
  }
}

void serveWire(Wire& wire, const ReadHeader& readHeader, const Handler& handler) {
  boost::beast::flat_buffer buf(kBufferLimit);
  for (;;) {
    RequestParser parser;
    prepareParser(parser);
    if (auto ec = guardedRead([&] { return readHeader(buf, parser); })) {
      if (auto text = refusal(ec, buf.size() > 0 || parser.got_some()); !text.empty())
        wire.write({net::buffer(text.data(), text.size()), net::const_buffer()});
      return;
    }
    if (!serveRequest(wire, buf, parser, handler)) return;
  }
}
