// The loopback HTTP/1.1 server: one loop thread accepts connections and
// waits for their request headers under a time-out; each request is then
// served on one of two bounded sets of worker threads (connection.h), one
// for the page's requests and one for all others, so that idle or
// half-sent connections hold no thread and others cannot take the page's.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "connection.h"

// The server's limits. The defaults are the program's; tests start the
// program with small ones (limitsFrom), so that a time-out is waited out
// in milliseconds and a pool is filled by a few connections.
struct Limits {
  using ms = std::chrono::milliseconds;
  // A request's header must arrive whole within this time of the connection
  // starting to wait for it; an idle keep-alive connection closes after it.
  ms header{20000};
  // A body read or a reply write that makes no progress for this long ends
  // the connection.
  ms stall{60000};
  // Open connections. When all are taken, one of those without the session
  // token makes room (see Server::evictOne).
  size_t connections = 256;
  // Requests without the session token served at once, each on a thread of
  // its own; connections that wait for a request hold no thread.
  size_t workers = 64;
  // Threads of the page's own requests (those with the token), apart from
  // the others: requests of others that block (an answer nobody reads)
  // cannot take them.
  size_t pageWorkers = 64;
  // After a refusal, what the client still sends is read and dropped for at
  // most this long (or this much) before the connection closes, so that
  // the close does not reset the connection before the refusal is read.
  ms linger{1000};
  size_t lingerBytes = 256 * 1024;
  // A worker thread with nothing to do for this long ends.
  ms workerIdle{5000};
  BodyLimits body;
};

// The defaults with the settings named in `text` replaced: a list of
// name=value separated by commas (header, stall, linger, workerIdle,
// bodyGrace and bodyLimit in milliseconds; connections, workers,
// pageWorkers, lingerBytes and bodyRate, in bytes per second, as counts).
// Unknown names and values that are not positive whole numbers are left
// at their defaults.
Limits limitsFrom(std::string_view text);

class Listener {
 public:
  // Opens a listener on 127.0.0.1 at a port the system chooses.
  static std::unique_ptr<Listener> open(std::string& error);
  ~Listener();

  // "127.0.0.1:<port>" as the system reports it.
  std::string address() const;

  // Accepts connections until the process ends.
  void run(const Handler& handler, const Limits& limits = {});

 private:
  Listener();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The Host check in front of the router: a request whose Host is not the
// listener address exactly gets 403 with an empty body; /api/ goes to the
// Host API, everything else to the page tree.
void dispatch(Reply& r, Request& req);
