// The loopback HTTP/1.1 server: one loop thread accepts connections and
// waits for their request headers under a time-out; each request is then
// served on one of a bounded set of worker threads (connection.h), so that
// idle or half-sent connections hold no thread.
#pragma once

#include <memory>
#include <string>

#include "connection.h"

class Listener {
 public:
  // Opens a listener on 127.0.0.1 at a port the system chooses.
  static std::unique_ptr<Listener> open(std::string& error);
  ~Listener();

  // "127.0.0.1:<port>" as the system reports it.
  std::string address() const;

  // Accepts connections until the process ends.
  void run(const Handler& handler);

 private:
  Listener();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The Host check in front of the router: a request whose Host is not the
// listener address exactly gets 403 with an empty body; /api/ goes to the
// Host API, everything else to the page tree.
void dispatch(Reply& r, Request& req);
