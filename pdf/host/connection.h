// One request-reply exchange over any Wire: the server's wire is a TCP
// connection with time-outs, the fuzz target's is a buffer in memory.
// Everything that turns bytes into a Request and a reply into bytes lives
// here, so both run the same code.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "reply.h"

using Handler = std::function<void(Reply&, Request&)>;

// Beast's buffer_body for reading, with one thing more: bytes a wire read
// from the socket straight into `data` are taken where they lie (`landed`
// while the parser is handed them), instead of being copied there from the
// connection's buffer.
struct LandingBody {
  struct value_type {
    void* data = nullptr;
    std::size_t size = 0;
    bool landed = false;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& b) : body_(b) {}

    void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
      if (!body_.data) {
        ec = boost::beast::http::error::need_buffer;
        return 0;
      }
      std::size_t n = body_.landed ? std::min(body_.size, boost::beast::buffer_bytes(buffers))
                                   : boost::asio::buffer_copy(boost::asio::buffer(body_.data, body_.size), buffers);
      body_.data = static_cast<char*>(body_.data) + n;
      body_.size -= n;
      ec = n == boost::beast::buffer_bytes(buffers) ? boost::system::error_code() : boost::beast::http::error::need_buffer;
      return n;
    }

    void finish(boost::system::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using RequestParser = boost::beast::http::request_parser<LandingBody>;

// A body must keep up this pace on average, after a grace period at its
// start, and end within the overall limit: a client that trickles a body
// byte by byte cannot hold a connection for long.
struct BodyLimits {
  std::chrono::milliseconds grace{10000};
  std::uint64_t rate = 64 * 1024;  // bytes per second
  std::chrono::milliseconds limit{3600 * 1000};
};

// Where a body stands against its limits: when it started and how much of
// it had arrived before the read under way.
struct BodyPace {
  std::chrono::steady_clock::time_point start;
  std::uint64_t received = 0;
  // When the body falls behind, once `more` bytes have come on top of
  // `received`.
  std::chrono::steady_clock::time_point deadline(std::uint64_t more, const BodyLimits& limits) const;
};

// How body bytes and replies move. Each call blocks until it is done,
// failed or timed out.
class Wire {
 public:
  using error_code = boost::system::error_code;
  virtual ~Wire() = default;
  // Reads body bytes into the parser's body buffer: until it is full or the
  // body ends, or (a wire that cannot wait) whatever came. Fails with a
  // time-out once the bytes fall behind `pace` (besides the wire's own
  // stall limit).
  virtual error_code readBody(boost::beast::flat_buffer& buf, RequestParser& parser, const BodyPace& pace) = 0;
  virtual error_code write(const std::array<boost::asio::const_buffer, 2>& bytes) = 0;
};

// The largest request header taken, request line included. Far above
// anything a browser sends, and below the 64 KiB at which Beast's header
// storage throws for a single field instead of failing as a value.
inline constexpr std::uint32_t kHeaderLimit = 64 * 1024 - 1;
// What a connection buffers beyond the body it streams (headers, chunk
// framing, trailers).
inline constexpr std::size_t kBufferLimit = 1 << 20;

// A parser for the next request, with the server's limits.
void prepareParser(RequestParser& parser);

// The reply to a header that could not be read, sent before the connection
// closes: 431 for a header too large, 400 for other garbage, nothing for a
// peer that went away or a wait that ended before a whole request came.
std::string_view refusal(const boost::system::error_code& ec, bool anyBytes);

// Serves the request whose header `parser` has read: the handler, the rest
// of its body, the reply. Returns whether the connection can carry another
// request: not after a reply to a request whose body the handler did not
// touch (a refusal, an endpoint that takes no body), whose body is then
// never read. Never throws.
bool serveRequest(Wire& wire, boost::beast::flat_buffer& buf, RequestParser& parser, const Handler& handler);

// The whole keep-alive loop over one wire whose header reads are plain
// blocking calls (the fuzz target's in-memory connection).
using ReadHeader = std::function<boost::system::error_code(boost::beast::flat_buffer&, RequestParser&)>;
void serveWire(Wire& wire, const ReadHeader& readHeader, const Handler& handler);

// Runs a Beast read, turning the exceptions its header storage throws for a
// field of 64 KiB or more (possible in chunked trailers) into the parser's
// header_limit error.
template <class Read>
boost::system::error_code guardedRead(Read&& read) {
  try {
    return read();
  } catch (const std::length_error&) {
    return boost::beast::http::error::header_limit;
  } catch (...) {
    return boost::beast::http::error::bad_value;
  }
}
