// One request-reply exchange over any Wire: the server's wire is a TCP
// connection with time-outs, the fuzz target's is a buffer in memory.
// Everything that turns bytes into a Request and a reply into bytes lives
// here, so both run the same code.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "reply.h"

using Handler = std::function<void(Reply&, Request&)>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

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
  // Reads body bytes into the parser's buffer_body: until it is full or the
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
