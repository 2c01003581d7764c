// What a handler sees of one HTTP exchange: the parsed request and the
// reply writer. The server (server.cpp) fills both from the socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "atomic.h"
#include "url.h"

using Headers = std::vector<std::pair<std::string, std::string>>;

// ASCII letters compared without regard to case (header names, tokens).
bool iequals(std::string_view a, std::string_view b);

// Header names compare without regard to case; the first occurrence counts.
const std::string* findHeader(const Headers& h, std::string_view name);

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded path
  Query query;
  Headers headers;
  BodySource body;  // the body as it arrives; empty when there is none
  bool hasBody = false;  // a body follows the header (not one of length 0)

  std::string header(std::string_view name) const {
    const std::string* v = findHeader(headers, name);
    return v ? *v : std::string();
  }
};

class Reply {
 public:
  virtual ~Reply() = default;

  // Sets a reply header, replacing one of the same name.
  void set(std::string_view name, std::string value);

  // Status, headers and the whole body.
  void send(unsigned status, std::string_view body);

  // Status and headers with Content-Length `length` (none for 304); the
  // body follows through write(). Body bytes are dropped for HEAD.
  virtual bool begin(unsigned status, std::optional<uint64_t> length) = 0;
  virtual bool write(std::string_view bytes) = 0;
  // The reply cannot be completed as announced: the connection is closed.
  virtual void abort() = 0;

  Headers headers;
};

// The four reply forms of the Host API.
void jsonOut(Reply& r, const nlohmann::json& v);
void jsonRaw(Reply& r, unsigned status, std::string_view text);  // text is already JSON
void fail(Reply& r, unsigned status, std::string_view text);
void plainText(Reply& r, unsigned status, std::string_view text);
