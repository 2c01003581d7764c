// Static-content rules shared by the page tree and the `file` endpoint:
// conditional requests, byte ranges (single and multipart), HEAD.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reply.h"

struct ByteRange {
  uint64_t start = 0, length = 0;
};

// Outcome of a Range header against a representation of `size` bytes.
struct RangeSet {
  enum Kind { whole, partial, unsatisfiable } kind = whole;
  std::vector<ByteRange> ranges;  // for partial
};

// A header that is not a valid byte-range set is ignored (whole), as are
// sets that add up to more than the representation, or that have too many
// pieces to be a sensible request.
RangeSet parseRange(std::string_view header, uint64_t size);

std::optional<int64_t> parseHttpDate(std::string_view text);
std::string formatHttpDate(int64_t unixSeconds);

// The request fields the rules look at.
struct Conditions {
  std::string method, range, ifRange, ifMatch, ifNoneMatch, ifModifiedSince, ifUnmodifiedSince;
  static Conditions of(const Request& req);
};

// A planned reply: status, extra headers and the body as pieces; each piece
// is a text followed by `length` bytes of content from `offset`.
struct Piece {
  std::string text;
  uint64_t offset = 0, length = 0;
};
struct Plan {
  unsigned status = 200;
  Headers headers;
  std::vector<Piece> body;
  bool hasBody = true;  // false for 304: no body and no Content-Length
  uint64_t length() const;
};

// `mtime` is absent for content without a modification time (the embedded
// page tree): then no Last-Modified is sent and date conditions never match.
Plan planContent(const Conditions& c, uint64_t size, std::optional<int64_t> mtime, std::string_view contentType,
                 std::string_view boundary);

// Reads up to n bytes at offset; the count, or nothing on failure.
using ReadAt = std::function<std::optional<size_t>(uint64_t offset, char* buf, size_t n)>;

// Plans and writes the reply, reading the content piece by piece.
void serveContent(Reply& r, const Request& req, uint64_t size, std::optional<int64_t> mtime,
                  std::string_view contentType, const ReadAt& read);
